// The reading and the Markdown of any page: UTF-8, none of the writer's own marks left in
// it, no blank line before it and a line feed at its end; the tree's limits
// keep any input within bounds.
#include <set>
#include <string>

#include "fuzz/fuzz_support.h"
#include "html/tree.h"
#include "markdown/convert.h"
#include "reading/body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace wxsave;
  std::string page(reinterpret_cast<const char*>(data), size);
  HtmlTree tree(page);
  MarkdownSources sources;
  sources.base = "https://mp.weixin.qq.com/s?__biz=A&mid=1&idx=1";
  std::set<std::string> asked;  // the images the writer put in the Markdown
  sources.image = [&asked](const std::string& url) -> std::optional<std::string> {
    asked.insert(url);
    return "assets/x.png";
  };
  sources.article = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  sources.clips = {{"v", "a b.mp3"}};
  sources.video = SavedVideo{"wxv_1", "v.mp4"};
  std::string markdown = bodyMarkdown(tree.root(), sources);
  fuzz::require(fuzz::validUtf8(markdown), "the Markdown is UTF-8");
  fuzz::require(markdown.find('\xFF') == std::string::npos && markdown.find('\xFE') == std::string::npos,
                "no mark of the writer's own is left");
  // (Blank lines may run inside code, as the code has them.)
  fuzz::require(markdown.empty() || (markdown.back() == '\n' && markdown.find_first_not_of('\n') == 0),
                "text from the first line, one line feed at the end");
  // The reading's images are those the Markdown shows (what a writer
  // fetches is what it writes), absolute, each once.
  BodySources reading{sources.base, sources.clips, sources.video};
  ArticleBody body = readBody(tree.root(), reading);
  std::set<std::string> distinct(body.images.begin(), body.images.end());
  fuzz::require(distinct == asked, "the images read are the images written");
  fuzz::require(distinct.size() == body.images.size(), "each image once");
  for (const std::string& url : body.images)
    fuzz::require(url.starts_with("http://") || url.starts_with("https://"), "images are absolute");
  return 0;
}
