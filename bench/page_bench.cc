// Page processing of one article, as the program does it: harvest, reference
// decoding of every link, rewrite, title and time, voice ids and video id.
// A realistic page, and hostile pages built to make a backtracking engine or
// a naive scanner go quadratic, at 1, 8 and 64 MB. The same for what an
// offline page changes (offline/page_edits.h: the HTML and CSS scanners),
// and for the last pass over an offline page (offline/inert_tags.h), and
// for an article's Markdown (the tree, then the body's conversion).
//
//   build/page_bench
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "html/references.h"
#include "html/tree.h"
#include "markdown/convert.h"
#include "media/audio.h"
#include "media/video.h"
#include "net/charset.h"
#include "offline/inert_tags.h"
#include "offline/page_edits.h"
#include "platform/harvest.h"
#include "platform/page_vars.h"
#include "platform/platform.h"
#include "platform/refusal.h"
#include "platform/rewrite.h"
#include "sys/os.h"

namespace {

using namespace wxsave;

void processPage(const std::string& page) {
  for (const std::string& link : harvest(page, kArticleHost))
    benchmark::DoNotOptimize(decodeHtmlReferences(link));
  std::string content = rewrite(page, kResourceHost);
  benchmark::DoNotOptimize(findTitle(content));
  benchmark::DoNotOptimize(findTime(content));
  benchmark::DoNotOptimize(voiceIds(page));
  benchmark::DoNotOptimize(findVideoId(page));
}

// About 2 MB, shaped like an article page: long script lines, hundreds of
// anchors and images, the variables near the top.
const std::string& realisticPage() {
  static const std::string page = [] {
    std::string p = "<!DOCTYPE html><html><head>\n";
    for (int i = 0; i < 20; ++i)
      p += "<link rel=\"stylesheet\" href=\"//res.wx.qq.com/mmbizwap/zh_CN/htmledition/style/page" +
           std::to_string(i) + ".css\">\n";
    p += "<script>\nvar msg_title = '春天来了 / Spring is here'.html(false);\nvar ct = \"1614963600\";\n";
    p += "var voices = [";
    for (int i = 0; i < 5; ++i) p += "{\"voice_id\":\"MzA" + std::to_string(i) + "_2247483\"},";
    p += "];\n";
    for (int i = 0; i < 4; ++i) {  // minified scripts: one long line each
      p += "var s" + std::to_string(i) + "=function(){";
      while (p.size() % 250000 < 249000) p += "a=b+c*d;if(e){f(g,'h',\"i\");}else{j=[k,l,m];}";
      p += "};\n";
    }
    p += "</script></head><body>\n";
    for (int i = 0; p.size() < 2'000'000; ++i) {
      p += "<p style=\"margin:0\"><span>段落 " + std::to_string(i) + " 的文字，一些内容和更多的内容。</span>";
      if (i % 3 == 0)
        p += "<a class=\"link\" href=\"https://mp.weixin.qq.com/s?__biz=MzA" + std::to_string(i) +
             "&amp;mid=2247483&amp;idx=1&amp;sn=abcdef&amp;chksm=123#rd\">相关文章</a>";
      if (i % 3 == 1) p += "<a href=\"https://example.com/page" + std::to_string(i) + "\">外部链接</a>";
      if (i % 2 == 0)
        p += "<img data-src=\"https://mmbiz.qpic.cn/mmbiz_png/" + std::to_string(i) +
             "/640?wx_fmt=png\" data-ratio=\"0.5\" style=\"width:100%\">";
      p += "</p>\n";
      if (i == 100) p += "<iframe data-mpvid=\"wxv_1234567890123456789\"></iframe>\n";
    }
    return p + "</body></html>\n";
  }();
  return page;
}

std::string repeatTo(const std::string& unit, size_t size) {
  std::string page;
  page.reserve(size + unit.size());
  while (page.size() < size) page += unit;
  return page;
}

const std::string& hostilePage(int kind, size_t mb) {
  static std::map<std::pair<int, size_t>, std::string> pages;
  std::string& page = pages[{kind, mb}];
  if (!page.empty()) return page;
  size_t size = mb << 20;
  switch (kind) {
    case 0:  // one line of "<a" without href
      page = repeatTo("<a ", size);
      break;
    case 1:  // a title that never closes, on one line
      page = "var msg_title = '" + repeatTo("x", size);
      break;
    case 2:  // "wxv_" cut short by a line feed, thousands of times
      page = repeatTo("wxv_1234567890\n", size);
      break;
    case 3:  // "data-src" and "//res.wx.qq.com" on every other line
      page = repeatTo("<img data-src=\"a.png\">\n<link href=\"//res.wx.qq.com/a.css\">\n", size);
      break;
  }
  return page;
}

void BM_RealisticPage(benchmark::State& state) {
  const std::string& page = realisticPage();
  for (auto _ : state) processPage(page);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_RealisticPage)->Unit(benchmark::kMillisecond);

void BM_HostilePage(benchmark::State& state) {
  const char* kinds[] = {"anchors_without_href", "unclosed_title", "short_wxv_lines", "rewrite_every_line"};
  const std::string& page =
      hostilePage(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  state.SetLabel(kinds[state.range(0)]);
  for (auto _ : state) processPage(page);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_HostilePage)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 8, 64}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

// A GBK body of 2 MB decoded as a page is: clean, with a bad byte in every
// KiB (each costs a run of its own), and one where every other byte is a
// lead byte before ASCII (the unit-by-unit path throughout).
void BM_GbkBody(benchmark::State& state) {
  const char* kinds[] = {"clean", "bad_byte_per_kib", "all_bad"};
  std::string body;
  while (body.size() < (2u << 20)) {
    if (state.range(0) == 2) {
      body += "\x81<";
    } else {
      for (int i = 0; i < 256; ++i) body += "\xB4\xBA<p>";  // 春<p>
      if (state.range(0) == 1) body += "\xFF";
    }
  }
  state.SetLabel(kinds[state.range(0)]);
  for (auto _ : state) benchmark::DoNotOptimize(decodeText(body, std::string("gbk")));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_GbkBody)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The check every UTF-8 page gets (net/charset.cc), on the realistic page:
// its Chinese text is mostly three-byte sequences.
void BM_Utf8Body(benchmark::State& state) {
  const std::string& page = realisticPage();
  for (auto _ : state) benchmark::DoNotOptimize(decodeText(page, std::nullopt));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_Utf8Body)->Unit(benchmark::kMillisecond);

void BM_OfflineEdits(benchmark::State& state) {
  std::string content = rewrite(realisticPage(), kResourceHost);
  for (auto _ : state) {
    ReferenceBudget budget;
    benchmark::DoNotOptimize(
        findPageEdits(content, "https://mp.weixin.qq.com/s?__biz=A", {}, std::nullopt, budget));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * content.size()));
}
BENCHMARK(BM_OfflineEdits)->Unit(benchmark::kMillisecond);

const std::string& hostileMarkup(int kind, size_t mb) {
  static std::map<std::pair<int, size_t>, std::string> pages;
  std::string& page = pages[{kind, mb}];
  if (!page.empty()) return page;
  size_t size = mb << 20;
  switch (kind) {
    case 0:  // a comment of dashes that never ends
      page = "<!--" + repeatTo("- -", size);
      break;
    case 1:  // a tag that never ends, its attributes all named alike
      page = "<img" + repeatTo(" src=x", size);
      break;
    case 2:  // script text escaping and unescaping itself
      page = "<script>" + repeatTo("<!--<script>--></script x", size);
      break;
    case 3:  // a style element of url( that never close
      page = "<style>" + repeatTo("url(x url('y", size);
      break;
  }
  return page;
}

void BM_OfflineHostile(benchmark::State& state) {
  const char* kinds[] = {"endless_comment", "endless_tag", "script_escapes", "unclosed_urls"};
  const std::string& page =
      hostileMarkup(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  state.SetLabel(kinds[state.range(0)]);
  for (auto _ : state) {
    ReferenceBudget budget;
    benchmark::DoNotOptimize(
        findPageEdits(page, "https://mp.weixin.qq.com/s?__biz=A", {}, std::nullopt, budget));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_OfflineHostile)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 8, 64}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

// The last pass over a written offline page, given it in the pieces the
// writer writes: a realistic page, and hostile ones of tags that never end
// (each held to the cap), that nest tag-like text, or that each neutralise.
void BM_InertTags(benchmark::State& state) {
  std::string page;
  size_t size = static_cast<size_t>(state.range(1)) << 20;
  const char* kinds[] = {"realistic", "endless_meta", "nested_links", "refreshes"};
  switch (state.range(0)) {
    case 0:
      page = rewrite(realisticPage(), kResourceHost);
      break;
    case 1:
      page = "<meta" + repeatTo(" a=\"<meta a=", size);
      break;
    case 2:
      page = repeatTo("<link rel=x href='<link rel=preconnect '>", size);
      break;
    case 3:
      page = repeatTo("<meta http-equiv=refresh content=0>", size);
      break;
  }
  state.SetLabel(kinds[state.range(0)]);
  for (auto _ : state) {
    size_t written = 0;
    InertTagFilter filter([&written](std::string_view text) { written += text.size(); });
    for (size_t at = 0; at < page.size(); at += 4096) filter.write(std::string_view(page).substr(at, 4096));
    filter.finish();
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_InertTags)->ArgsProduct({{0, 1, 2, 3}, {8, 64}})->Unit(benchmark::kMillisecond);

// Reading a page for the platform's notices, which a run does only for a
// page without title or time: the realistic page, and hostile ones at 1, 8
// and 64 MB: text of near misses of every notice, and a tag every few bytes
// (each gap between tags searched on its own).
void BM_FindRefusal(benchmark::State& state) {
  const char* kinds[] = {"realistic", "near_misses", "tiny_gaps"};
  std::string page;
  size_t size = static_cast<size_t>(state.range(1)) << 20;
  switch (state.range(0)) {
    case 0:
      page = realisticPage();
      break;
    case 1:
      page = "<div>" + repeatTo("该内容已被发布者此内容因违规无法此帐号已被封，内容环境", size);
      break;
    default:
      page = repeatTo("<b>x</b>", size);
  }
  state.SetLabel(kinds[state.range(0)]);
  for (auto _ : state) benchmark::DoNotOptimize(findRefusal(page, "https://mp.weixin.qq.com/s?__biz=A"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_FindRefusal)
    ->Args({0, 2})
    ->ArgsProduct({{1, 2}, {1, 8, 64}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

// The tree of the page and the Markdown of its body, as --markdown makes
// them (the images listed, then the text written).
void markdownOf(const std::string& page) {
  HtmlTree tree(page);
  const GumboNode* body = elementById(tree.root(), "js_content");
  benchmark::DoNotOptimize(bodyImages(body, "https://mp.weixin.qq.com/s?__biz=A"));
  MarkdownSources sources;
  sources.base = "https://mp.weixin.qq.com/s?__biz=A";
  benchmark::DoNotOptimize(bodyMarkdown(body, sources));
}

void BM_MarkdownRealistic(benchmark::State& state) {
  std::string page = realisticPage();
  page.replace(page.find("<body>"), 6, "<body><div id=\"js_content\">");
  for (auto _ : state) markdownOf(page);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_MarkdownRealistic)->Unit(benchmark::kMillisecond);

void BM_MarkdownHostile(benchmark::State& state) {
  const char* kinds[] = {"nested_sections", "unclosed_bold", "reopened_bold"};
  const char* units[] = {"<section><span>", "<b>", "<p><b>x"};
  std::string page =
      "<div id=\"js_content\">" + repeatTo(units[state.range(0)], static_cast<size_t>(state.range(1)) << 20);
  state.SetLabel(kinds[state.range(0)]);
  for (auto _ : state) markdownOf(page);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_MarkdownHostile)->ArgsProduct({{0, 1, 2}, {1, 8}})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  keepLargeBuffersForReuse();  // as the program does
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
