#include "offline/offline.h"

#include <gtest/gtest.h>

#include <random>

#include "offline/base64.h"
#include "testing/loopback_server.h"
#include "testing/work_dir.h"

namespace wxsave {
namespace {

using namespace std::string_literals;
using testing::LoopbackServer;
using testing::WorkDir;

std::string base64(std::string_view bytes) {
  std::string out;
  appendBase64(bytes, out);
  return out;
}

TEST(Base64Test, EncodesTheStandardVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFF\xFE\x00\xFB\xEF"s, "//4A++8="},
  };
  for (const auto& [bytes, encoded] : cases) EXPECT_EQ(base64(bytes), encoded) << bytes;
}

const std::string kPng = "\x89PNG\r\n\x1A\n red pixels"s;

// A loopback server of images and stylesheets, counting what it is asked for.
class OfflineTest : public ::testing::Test {
 protected:
  OfflineTest() {
    server_.http().Get("/red.png", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kPng, "image/png");
    });
    server_.http().Get("/fmt", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("\x00\x01 jpeg-ish"s, "application/octet-stream");
    });
    server_.http().Get("/missing.png", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<html>404 not found</html>", "text/html");
    });
    server_.http().Get("/a.css", [](const httplib::Request&, httplib::Response& res) {
      // "/* 春 */" in GBK, and a sequence that would end the style element.
      res.set_content("p{color:red} /* \xB4\xBA */ a::after{content:\"</style>\"}", "text/css; charset=gbk");
    });
    server_.http().Get("/big.jpg", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(big_, "image/jpeg");
    });
    server_.start();
  }

  std::string url(const std::string& path) const { return server_.origin() + path; }

  std::vector<std::string> targets() const {
    std::vector<std::string> result;
    for (const auto& request : server_.requests()) result.push_back(request.target);
    return result;
  }

  WorkDir dir_;
  LoopbackServer server_;
  std::string big_;
};

TEST_F(OfflineTest, EmbedsImagesAndStylesheetsAndShowsTheBody) {
  std::string page = "<html><head><link rel=\"stylesheet\" href=\"" + url("/a.css") +
                     "\" media=\"screen\"></head>\n"
                     "<div class=\"rich_media_content \" id=\"js_content\" style=\"visibility: hidden;\">\n"
                     "<img class=\"rich_pages wxw-img\" src=\"" +
                     url("/red.png") + "\" data-w=\"1080\">\n<img src='" + url("/missing.png?wx_fmt=png") +
                     "'>\n<img\nsrc=\"" + url("/fmt?a=1&amp;wx_fmt=jpeg") + "\">\n<img src=\"" +
                     url("/red.png") + "\"><img src=\"/relative.png\"></div></html>";
  OfflineOutcome outcome = writeOfflinePage("2021-03-06_A.html", page, makeHeaders());

  std::string red = "data:image/png;base64," + base64(kPng);
  std::string expected =
      "<html><head><style media=\"screen\">p{color:red} /* 春 */ "
      "a::after{content:\"<\\/style>\"}</style></head>\n"
      "<div class=\"rich_media_content \" id=\"js_content\" style=\"visibility: visible;\">\n"
      "<img class=\"rich_pages wxw-img\" src=\"" +
      red + "\" data-w=\"1080\">\n<img src='" + url("/missing.png?wx_fmt=png") +
      "'>\n<img\nsrc=\"data:image/jpeg;base64," + base64("\x00\x01 jpeg-ish"s) + "\">\n<img src=\"" + red +
      "\"><img src=\"/relative.png\"></div></html>";
  EXPECT_EQ(dir_.files(),
            (std::map<std::string, std::string>{{"2021-03-06_A.html", testing::asTextFile(expected)}}));
  EXPECT_EQ(targets(), (std::vector<std::string>{"/a.css", "/red.png", "/missing.png?wx_fmt=png",
                                                 "/fmt?a=1&wx_fmt=jpeg"}));
  EXPECT_EQ(outcome.total, 4u);
  EXPECT_EQ(outcome.failed, 1u);
  EXPECT_EQ(offlineReport(outcome), "1 of 4 images and stylesheets could not be saved: cannot fetch " +
                                        url("/missing.png?wx_fmt=png") + ": HTTP status 404");
}

TEST_F(OfflineTest, ALargeImageIsEncodedWhole) {
  std::mt19937 random(7);
  for (int i = 0; i < 300001; ++i) big_ += static_cast<char>(random());
  std::string page = "<img src=\"" + url("/big.jpg") + "\">";
  OfflineOutcome outcome = writeOfflinePage("a.html", page, makeHeaders());
  EXPECT_EQ(outcome.failed, 0u);
  EXPECT_EQ(offlineReport(outcome), "");
  EXPECT_EQ(testing::readFile("a.html"), "<img src=\"data:image/jpeg;base64," + base64(big_) + "\">");
}

TEST_F(OfflineTest, FailuresKeepTheReferencesAsWritten) {
  std::string refused = "http://127.0.0.1:" + std::to_string(testing::unusedPort());
  std::string page = "<link rel=stylesheet href=" + refused + "/a.css>\n<img src=\"" + refused +
                     "/b.png\"><img src=\"" + url("/missing.png") + "\">";
  OfflineOutcome outcome = writeOfflinePage("a.html", page, makeHeaders());
  EXPECT_EQ(testing::readFile("a.html"), testing::asTextFile(page));
  EXPECT_EQ(outcome.failed, 3u);
  EXPECT_EQ(outcome.total, 3u);
  EXPECT_EQ(outcome.first_failure.rfind("cannot fetch " + refused + "/a.css: ", 0), 0u)
      << outcome.first_failure;
}

}  // namespace
}  // namespace wxsave
