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
    MarkdownArticle article;
    article.file = "a.md";
    article.page = "<div id=\"js_content\">" + body + "</div>";
    article.link = url("/s?__biz=A&mid=1&idx=1");
    article.title = "A";
    ResourceFetcher fetcher(makeHeaders());
    return writeMarkdown(article, fetcher);
  }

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

// A body far past what the platform publishes (about 1 MiB) gets one line
// and no file, and is never parsed: its tree alone would cost many times it.
TEST_F(MarkdownTest, ABodyPastTheLimitGetsALineAndNoFile) {
  MarkdownOutcome outcome = write(std::string(kMaxMarkdownBody, 'x') + "<img src=\"/red.png\">");
  EXPECT_TRUE(outcome.body_too_large);
  EXPECT_FALSE(std::filesystem::exists("a.md"));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(markdownReport(outcome), "a.md was not written: the article's body is over 8 MiB");
  // Just below the limit, the file is written.
  outcome = write(std::string(kMaxMarkdownBody - 64, 'x'));
  EXPECT_FALSE(outcome.body_too_large);
  EXPECT_TRUE(std::filesystem::exists("a.md"));
}

}  // namespace
}  // namespace wxsave
