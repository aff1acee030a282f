#include "markdown/markdown.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "net/headers.h"
#include "offline/page_edits.h"
#include "testing/loopback_server.h"
#include "testing/work_dir.h"

namespace wxsave {
namespace {

using namespace std::string_literals;

const std::string kPng = "\x89PNG\r\n\x1A\n red pixels"s;

std::string repeated(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

class MarkdownTest : public ::testing::Test {
 protected:
  MarkdownTest() {
    server_.http().Get(R"(/(\w+)\.png)", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kPng, "image/png");
    });
    server_.start();
  }

  std::string url(const std::string& path) const { return server_.origin() + path; }

  MarkdownOutcome write(const std::string& body) {
    page_ = "<div id=\"js_content\">" + body + "</div>";
    MarkdownArticle article;
    article.file = "a.md";
    article.page = page_;
    article.link = url("/s?__biz=A&mid=1&idx=1");
    article.title = "A";
    ResourceFetcher fetcher(makeHeaders());
    return writeMarkdown(article, fetcher);
  }

  std::string page_;
  testing::WorkDir dir_;
  testing::LoopbackServer server_;
};

// As on the offline page: past the first 10,000 image references, images
// keep their URLs and are not fetched, and the report says so.
TEST_F(MarkdownTest, ImagesPastTheReferenceLimitKeepTheirUrls) {
  std::string body;
  for (size_t i = 0; i < ReferenceBudget::kLimit; ++i) body += "<img src=\"/red.png\">";
  body += "<img src=\"/blue.png\"><img src=\"/red.png\">";
  MarkdownOutcome outcome = write(body);
  std::vector<std::string> asked;
  for (const testing::SeenRequest& request : server_.requests()) asked.push_back(request.target);
  EXPECT_EQ(asked, std::vector<std::string>{"/red.png"});
  std::string markdown = testing::readFile("a.md");
  EXPECT_NE(markdown.find("![](" + url("/blue.png") + ")"), std::string::npos);
  EXPECT_EQ(markdown.find("![](" + url("/red.png") + ")"), std::string::npos);
  EXPECT_EQ(markdownReport(outcome),
            "the images past the first 10000 references of the Markdown keep their URLs");
  outcome.failed = 1;
  outcome.total = 2;
  outcome.failures = {"cannot fetch X: HTTP status 404"};
  EXPECT_EQ(
      markdownReport(outcome),
      "1 of 2 images of the Markdown could not be saved: cannot fetch X: HTTP status 404; the images past "
      "the first 10000 references of the Markdown keep their URLs");
}

// A page far heavier than the platform's (bodies of about 1 MiB) gets one
// line and no file, and is never parsed: its tree alone would cost many
// times it. Its weight is its bytes and 64 more for each start tag, so
// that a body of small elements weighs as it costs.
TEST_F(MarkdownTest, APagePastTheWeightLimitGetsALineAndNoFile) {
  // The page around the body, <div id="js_content"> and </div>, and the
  // image after it: 47 bytes and two tags.
  const size_t kAround = 47 + 2 * 64;
  const size_t kLimit = size_t{8} << 20;
  ASSERT_EQ(kMaxMarkdownWeight, kLimit);
  std::string dense;
  for (size_t i = 0; i < (kLimit - kAround) / (8 + 64) - 1; ++i) dense += "<i>x</i>";  // 8 bytes, one tag
  dense.append(kLimit - kAround - dense.size() / 8 * 72, 'y');
  struct Case {
    const char* what;
    std::string body;
    bool refused;
  };
  const Case kCases[] = {
      {"text at the limit", std::string(kLimit - kAround, 'x'), false},
      {"text a byte past it", std::string(kLimit - kAround + 1, 'x'), true},
      {"small elements at the limit", dense, false},
      {"small elements a byte past it", dense + "y", true},
      {"small elements, a tag past it", dense.substr(0, dense.size() - 3) + "<b>", true},
      {"text and tags past it by the tags' weight",
       std::string(kLimit / 2, 'x') + repeated("<b>", kLimit / 2 / 64), true},
      {"a '<' before no letter is no tag", std::string(kLimit - kAround, '<'), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("a.md");
    MarkdownOutcome outcome = write(c.body + "<img src=\"/red.png\">");
    EXPECT_EQ(outcome.body_too_large, c.refused);
    EXPECT_EQ(std::filesystem::exists("a.md"), !c.refused);
    if (c.refused) {
      EXPECT_EQ(
          markdownReport(outcome),
          "a.md was not written: the article's page is over 8 MiB, each of its tags counted as 64 bytes "
          "more");
    }
  }
  EXPECT_EQ(server_.requests().size(), 3u);  // once for each file written
}
}  // namespace
}  // namespace wxsave
