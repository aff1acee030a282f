#include "archive/index_page.h"

#include <curl/curl.h>

#include "html/escape.h"
#include "sys/output_file.h"

namespace wxsave {
namespace {

constexpr std::string_view kHead =
    "<!DOCTYPE html>\n"
    "<html lang=\"zh-CN\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>已保存的文章</title>\n"
    "<style>\n"
    "body { font-family: \"PingFang SC\", \"Hiragino Sans GB\", \"Microsoft YaHei\", \"Noto Sans CJK SC\",\n"
    "  \"Source Han Sans SC\", \"WenQuanYi Micro Hei\", sans-serif; max-width: 56em; margin: 2em auto;\n"
    "  padding: 0 1em; line-height: 1.6; color: #222; }\n"
    "h1 { font-size: 1.5em; }\n"
    "ol { list-style: none; padding: 0; }\n"
    "li { margin: 0.6em 0; }\n"
    ".date { color: #666; font-variant-numeric: tabular-nums; margin-right: 0.5em; }\n"
    ".media a, .markdown, .source { font-size: 0.9em; margin-left: 0.6em; color: #576b95; }\n"
    "</style>\n"
    "</head>\n"
    "<body>\n";

void appendLink(std::string& out, std::string_view href, std::string_view text, std::string_view css_class) {
  out += "<a";
  if (!css_class.empty()) out += " class=\"" + std::string(css_class) + "\"";
  out += " href=\"";
  appendHtmlEscaped(out, href);
  out += "\">";
  appendHtmlEscaped(out, text);
  out += "</a>";
}

void appendArticle(std::string& out, const ArticleRecord& record) {
  out += "<li><span class=\"date\">";
  appendHtmlEscaped(out, record.date);
  out += "</span> ";
  appendLink(out, fileLink(record.page), record.title.empty() ? record.page : record.title, "page");
  if (!record.clips.empty() || record.video) {
    out += "<span class=\"media\">";
    for (size_t i = 0; i < record.clips.size(); ++i)
      appendLink(out, fileLink(record.clips[i]), "音频 " + std::to_string(i + 1), "");
    if (record.video) appendLink(out, fileLink(*record.video), "视频", "");
    out += "</span>";
  }
  if (record.markdown) appendLink(out, fileLink(*record.markdown), "Markdown", "markdown");
  // Only a web link: a record edited by hand could hold a script's.
  std::string_view link = record.link;
  if (link.rfind("https://", 0) == 0 || link.rfind("http://", 0) == 0)
    appendLink(out, link, "原文", "source");
  out += "</li>\n";
}

}  // namespace

std::string fileLink(std::string_view name) {
  std::string out;
  size_t from = 0;
  for (;;) {
    size_t end = name.find('/', from);
    std::string_view segment =
        name.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
    if (!segment.empty()) {
      // The handle only serves charset conversions that this libcurl lacks.
      char* escaped = curl_easy_escape(nullptr, segment.data(), static_cast<int>(segment.size()));
      if (escaped == nullptr) throw std::bad_alloc();
      out += escaped;
      curl_free(escaped);
    }
    if (end == std::string_view::npos) return out;
    out += '/';
    from = end + 1;
  }
}

void writeIndexPage(const std::string& name, size_t count, const std::function<ArticleRecord()>& next) {
  constexpr size_t kFlushAt = 1 << 16;
  PendingFile file(name, FileMode::text);
  std::string out(kHead);
  out += "<h1>已保存的文章</h1>\n<p>" + std::to_string(count) + " 篇，新的在前</p>\n<ol>\n";
  for (size_t i = 0; i < count; ++i) {
    appendArticle(out, next());
    if (out.size() >= kFlushAt) {
      file.write(out);
      out.clear();
    }
  }
  out += "</ol>\n</body>\n</html>\n";
  file.write(out);
  file.commit();
}

}  // namespace wxsave
