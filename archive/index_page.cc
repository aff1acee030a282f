#include "archive/index_page.h"

#include <curl/curl.h>

#include "html/escape.h"
#include "sys/output_file.h"

namespace wxsave {

// Both slashes part folders, since Windows takes either, and it drops a
// name's trailing dots and spaces, so ".. " is a way up there too.
bool staysInsideFolder(std::string_view name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != std::string_view::npos)
    return false;
  size_t from = 0;
  for (;;) {
    size_t end = name.find_first_of("/\\", from);
    std::string_view segment = name.substr(from, end == std::string_view::npos ? end : end - from);
    if (segment.find_first_not_of(". ") == std::string_view::npos &&
        segment.find("..") != std::string_view::npos)
      return false;
    if (end == std::string_view::npos) return true;
    from = end + 1;
  }
}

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
    ".gone { font-size: 0.9em; margin-left: 0.6em; color: #b42318; }\n"
    "h2.album { font-size: 1.2em; margin-top: 1.6em; }\n"
    "h2.album a { color: inherit; }\n"
    "</style>\n"
    "</head>\n"
    "<body>\n";

// A notice or an album's title longer than any the platform shows is
// quoted up to here (at a character's start), then "…": a record or
// FILE.albums written by hand can hold megabytes.
constexpr size_t kLongestNotice = 512;

// Text from a page or a record, isolated: a right-to-left override (U+202E)
// or an unclosed embedding in a title or notice turns only its own text
// around, never what follows it on the line.
void appendIsolated(std::string& out, std::string_view text) {
  out += "<bdi>";
  appendHtmlEscaped(out, text);
  out += "</bdi>";
}

// `text` isolated, up to kLongestNotice bytes (at a character's start),
// then "…".
void appendIsolatedCut(std::string& out, std::string_view text) {
  if (text.size() <= kLongestNotice) {
    appendIsolated(out, text);
    return;
  }
  size_t cut = kLongestNotice;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  appendIsolated(out, std::string(text.substr(0, cut)) + "…");
}

// `text` isolated when it is a title (see appendIsolated).
void appendLink(std::string& out, std::string_view href, std::string_view text, std::string_view css_class,
                bool isolated = false) {
  out += "<a";
  if (!css_class.empty()) out += " class=\"" + std::string(css_class) + "\"";
  out += " href=\"";
  appendHtmlEscaped(out, href);
  out += "\">";
  if (isolated) {
    appendIsolated(out, text);
  } else {
    appendHtmlEscaped(out, text);
  }
  out += "</a>";
}

// A link to a file the record names, or where the name leads outside the
// page's folder (a record written by hand or by another tool), the text
// and the name, unlinked.
void appendFileLink(std::string& out, std::string_view name, std::string_view text,
                    std::string_view css_class, bool isolated = false) {
  if (staysInsideFolder(name)) {
    appendLink(out, fileLink(name), text, css_class, isolated);
    return;
  }
  out += "<span";
  if (!css_class.empty()) out += " class=\"" + std::string(css_class) + "\"";
  out += ">";
  if (isolated) {
    appendIsolated(out, text);
  } else {
    appendHtmlEscaped(out, text);
  }
  out += " (";
  appendHtmlEscaped(out, name);
  out += ")</span>";
}

bool isWebLink(std::string_view link) {
  return link.rfind("https://", 0) == 0 || link.rfind("http://", 0) == 0;
}

// The platform's notice for an article found gone, and the day it was seen
// (UTC, from `seen`): the day of an RFC 3339 time, else `seen` whole, as a
// tool or a hand wrote it, never cut inside a character.
void appendGone(std::string& out, const ArticleRecord& record) {
  if (record.status.empty()) return;
  out += "<span class=\"gone\">";
  appendIsolatedCut(out, record.notice);
  out += "（";
  std::string_view seen = record.seen;
  auto digits = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
      if (seen[i] < '0' || seen[i] > '9') return false;
    return true;
  };
  bool day =
      seen.size() >= 10 && digits(0, 4) && seen[4] == '-' && digits(5, 7) && seen[7] == '-' && digits(8, 10);
  appendHtmlEscaped(out, day ? seen.substr(0, 10) : seen);
  out += " 发现）</span>";
}

void appendArticle(std::string& out, const ArticleRecord& record) {
  out += "<li><span class=\"date\">";
  appendHtmlEscaped(out, record.date);
  out += "</span> ";
  appendFileLink(out, record.page, record.title.empty() ? record.page : record.title, "page", true);
  if (!record.clips.empty() || record.video) {
    out += "<span class=\"media\">";
    for (size_t i = 0; i < record.clips.size(); ++i)
      appendFileLink(out, record.clips[i], "音频 " + std::to_string(i + 1), "");
    if (record.video) appendFileLink(out, *record.video, "视频", "");
    out += "</span>";
  }
  if (record.markdown) appendFileLink(out, *record.markdown, "Markdown", "markdown");
  // Only a web link: a record edited by hand could hold a script's.
  std::string_view link = record.link;
  if (isWebLink(link)) appendLink(out, link, "原文", "source");
  appendGone(out, record);
  out += "</li>\n";
}

// An article found gone before it was saved: its link and the notice.
void appendGoneOnly(std::string& out, const ArticleRecord& record) {
  out += "<li>";
  if (isWebLink(record.link)) {
    appendLink(out, record.link, record.link, "page");
  } else {
    appendHtmlEscaped(out, record.link);
  }
  appendGone(out, record);
  out += "</li>\n";
}

// An album's heading: its title (or else its link as text) linking the
// album when it has a web link to give.
void appendAlbumHeading(std::string& out, const IndexAlbum& album) {
  out += "<h2 class=\"album\">";
  std::string_view title = album.title.empty() ? std::string_view(album.link) : album.title;
  if (isWebLink(album.href)) {
    out += "<a class=\"album\" href=\"";
    appendHtmlEscaped(out, album.href);
    out += "\">";
    appendIsolatedCut(out, title);
    out += "</a>";
  } else {
    out += "<span class=\"album\">";
    appendIsolatedCut(out, title);
    out += "</span>";
  }
  out += "</h2>\n";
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

void writeIndexPage(const std::string& name, size_t count, const std::function<ArticleRecord()>& next,
                    size_t gone_count, const std::function<ArticleRecord()>& next_gone,
                    const IndexAlbums& albums) {
  constexpr size_t kFlushAt = 1 << 16;
  PendingFile file(name, FileMode::text);
  std::string out(kHead);
  auto flush = [&] {
    if (out.size() >= kFlushAt) {
      file.write(out);
      out.clear();
    }
  };
  auto list = [&](size_t articles, const std::function<ArticleRecord()>& next_one) {
    out += "<ol>\n";
    for (size_t i = 0; i < articles; ++i) {
      appendArticle(out, next_one());
      flush();
    }
    out += "</ol>\n";
  };
  if (albums.count == 0) {
    out += "<h1>已保存的文章</h1>\n<p>" + std::to_string(count) + " 篇，新的在前</p>\n";
    list(count, next);
  } else {
    out += "<h1>已保存的文章</h1>\n<p>" + std::to_string(albums.articles + count) + " 篇，" +
           std::to_string(albums.count) + " 个合集</p>\n";
    for (size_t i = 0; i < albums.count; ++i) {
      IndexAlbum album = albums.next();
      appendAlbumHeading(out, album);
      out += "<p>" + std::to_string(album.count) + " 篇，按合集的顺序</p>\n";
      list(album.count, albums.next_article);
    }
    out += "<h2>不在合集中的文章</h2>\n<p>" + std::to_string(count) + " 篇，新的在前</p>\n";
    list(count, next);
  }
  if (gone_count > 0) {
    out += "<h2>未能保存：已不在平台上</h2>\n<ol>\n";
    for (size_t i = 0; i < gone_count; ++i) {
      appendGoneOnly(out, next_gone());
      flush();
    }
    out += "</ol>\n";
  }
  out += "</body>\n</html>\n";
  file.write(out);
  file.commit();
}

}  // namespace wxsave
