#include "offline/offline.h"

#include <gtest/gtest.h>

#include <random>

#include "offline/base64.h"
#include "offline/page_edits.h"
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
const std::string kWoff2 = "wOF2\x00\x01 a font"s;
const std::string kPolicy = std::string("<meta http-equiv=\"Content-Security-Policy\" content=\"") +
                            kOfflinePolicy + "\">" + kOfflineCharset;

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
    server_.http().Get("/breaks-out.css", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("p{color:red} /* </style><p>not markup */", "text/css");
    });
    server_.http().Get("/big.jpg", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(big_, "image/jpeg");
    });
    // A stylesheet in a folder of its own, with a byte order mark and an
    // @charset rule, importing a chain that leads back to it.
    server_.http().Get("/css/deep/a.css", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "\xEF\xBB\xBF@charset \"utf-8\";@import \"b.css\";"
          "@import url(/d.css) layer(base) supports(display: grid) screen;p{background:url(../img/x.png)}"
          "@font-face{src:url('/fonts/f.woff2') format('woff2')}",
          "text/css");
    });
    server_.http().Get("/css/deep/b.css", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("@import url(a.css);@import 'c.css' print;@import 'c.css';q{color:blue}", "text/css");
    });
    server_.http().Get("/css/deep/c.css", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("@import 'a.css';r{background:url(\"/missing.png\")}", "text/css");
    });
    // An endless chain of sheets, each importing the next.
    server_.http().Get(R"(/chain/(\d+)\.css)", [](const httplib::Request& req, httplib::Response& res) {
      int n = std::stoi(req.matches[1]);
      res.set_content("@import '" + std::to_string(n + 1) + ".css';c" + std::to_string(n) + "{}", "text/css");
    });
    server_.http().Get("/p.css", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("p{color:blue}", "text/css");
    });
    server_.http().Get("/d.css", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("s{color:red}", "text/css");
    });
    server_.http().Get("/css/img/x.png", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kPng, "image/png");
    });
    server_.http().Get("/fonts/f.woff2", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kWoff2, "application/octet-stream");
    });
    server_.start();
  }

  std::string url(const std::string& path) const { return server_.origin() + path; }

  OfflineOutcome save(const std::string& name, const std::string& page) {
    return writeOfflinePage(name, page, url("/s?__biz=A"), {}, std::nullopt, makeHeaders());
  }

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
                     url("/red.png") + "\"></div></html>";
  OfflineOutcome outcome = save("2021-03-06_A.html", page);

  std::string red = "data:image/png;base64," + base64(kPng);
  std::string expected =
      kPolicy + "<html><head>" +
      "<style media=\"screen\">p{color:red} /* 春 */ "
      "a::after{content:\"<\\/style>\"}</style></head>\n"
      "<div class=\"rich_media_content \" id=\"js_content\" style=\"visibility: visible;\">\n"
      "<img class=\"rich_pages wxw-img\" src=\"" +
      red + "\" data-w=\"1080\">\n<img src='" + url("/missing.png?wx_fmt=png") +
      "'>\n<img\nsrc=\"data:image/jpeg;base64," + base64("\x00\x01 jpeg-ish"s) + "\">\n<img src=\"" + red +
      "\"></div></html>";
  EXPECT_EQ(dir_.files(),
            (std::map<std::string, std::string>{{"2021-03-06_A.html", testing::asTextFile(expected)}}));
  std::vector<std::string> asked = targets();
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"/a.css", "/fmt?a=1&wx_fmt=jpeg", "/missing.png?wx_fmt=png",
                                             "/red.png"}));
  EXPECT_EQ(outcome.total, 4u);
  EXPECT_EQ(offlineReport(outcome), "1 of 4 images, stylesheets and fonts could not be saved: cannot fetch " +
                                        url("/missing.png?wx_fmt=png") + ": HTTP status 404");
}

TEST_F(OfflineTest, ALargeImageIsEncodedWhole) {
  std::mt19937 random(7);
  for (int i = 0; i < 300001; ++i) big_ += static_cast<char>(random());
  std::string page = "<img src=\"" + url("/big.jpg") + "\">";
  OfflineOutcome outcome = save("a.html", page);
  EXPECT_EQ(offlineReport(outcome), "");
  EXPECT_EQ(testing::readFile("a.html"),
            kPolicy + "<img src=\"data:image/jpeg;base64," + base64(big_) + "\">");
}

TEST_F(OfflineTest, FailuresKeepTheReferencesAsWrittenAndAreEachReported) {
  std::string refused = "http://127.0.0.1:" + std::to_string(testing::unusedPort());
  std::string page = "<link rel=stylesheet href=" + refused + "/a.css>\n<img src=\"" + refused +
                     "/b.png\"><img src=\"" + url("/missing.png") + "\"><img src=" + url("/a.css") + ">";
  OfflineOutcome outcome = save("a.html", page);
  EXPECT_EQ(testing::readFile("a.html"), testing::asTextFile(kPolicy + page));
  ASSERT_EQ(outcome.failures.size(), 4u);
  EXPECT_EQ(outcome.total, 4u);
  EXPECT_EQ(outcome.failures[0].rfind("cannot fetch " + refused + "/a.css: ", 0), 0u) << outcome.failures[0];
  EXPECT_EQ(outcome.failures[1].rfind("cannot fetch " + refused + "/b.png: ", 0), 0u) << outcome.failures[1];
  EXPECT_EQ(outcome.failures[2], "cannot fetch " + url("/missing.png") + ": HTTP status 404");
  EXPECT_EQ(outcome.failures[3], "the response to " + url("/a.css") + " is no image (text/css)");
  std::string report = offlineReport(outcome);
  EXPECT_EQ(report.rfind(
                "4 of 4 images, stylesheets and fonts could not be saved: " + outcome.failures[0] + "; ", 0),
            0u)
      << report;
  EXPECT_EQ(report.substr(report.size() - outcome.failures[3].size() - 2), "; " + outcome.failures[3]);
}

TEST_F(OfflineTest, StylesheetsEmbedWhatTheyNameResolvedAgainstTheirOwnUrl) {
  std::string page = "<head><link rel=stylesheet href=\"" + url("/css/deep/a.css") + "\"></head>";
  OfflineOutcome outcome = save("a.html", page);
  // Each imported sheet's rules in place of its @import, under its
  // conditions; a cycle back to a.css brings nothing, and c.css comes in
  // for print and again for every medium, as a browser applies it.
  std::string c = "r{background:url(\"" + url("/missing.png") + "\")}";
  std::string b = "@media print{" + c + "}" + c + "q{color:blue}";
  std::string d = "@layer base{@supports (display: grid){@media screen{s{color:red}}}}";
  std::string expected = kPolicy + "<head><style>" + b + d + "p{background:url(data:image/png;base64," +
                         base64(kPng) + ")}@font-face{src:url(data:font/woff2;base64," + base64(kWoff2) +
                         ") format('woff2')}</style></head>";
  EXPECT_EQ(testing::readFile("a.html"), expected);
  std::vector<std::string> asked = targets();
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"/css/deep/a.css", "/css/deep/b.css", "/css/deep/c.css",
                                             "/css/img/x.png", "/d.css", "/fonts/f.woff2", "/missing.png"}));
  EXPECT_EQ(outcome.total, 7u);
  EXPECT_EQ(outcome.failures,
            (std::vector<std::string>{"cannot fetch " + url("/missing.png") + ": HTTP status 404"}));
}

// A chain of imports is followed 32 sheets deep; the import below the last
// stays as a rule, counted as failed, and nothing deeper is fetched.
TEST_F(OfflineTest, ImportsAreFollowedToAFixedDepth) {
  OfflineOutcome outcome = save("a.html", "<style>@import '/chain/1.css';</style>");
  std::string expected = "@import url(\"" + url("/chain/33.css") + "\");";
  for (int n = 32; n >= 1; --n) expected += "c" + std::to_string(n) + "{}";
  EXPECT_EQ(testing::readFile("a.html"), kPolicy + "<style>" + expected + "</style>");
  EXPECT_EQ(targets().size(), 32u);
  EXPECT_EQ(outcome.total, 33u);
  EXPECT_EQ(outcome.failures, (std::vector<std::string>{"cannot embed " + url("/chain/33.css") +
                                                        ": imported more than 32 stylesheets deep"}));
}

TEST_F(OfflineTest, ReferencesPastTheLimitKeepTheirUrlsAndTheReportSaysSo) {
  std::string page;
  for (size_t i = 0; i <= ReferenceBudget::kLimit; ++i) page += "<img src=/red.png>";
  OfflineOutcome outcome = save("a.html", page);
  std::string written = testing::readFile("a.html");
  EXPECT_EQ(written.substr(written.size() - 18), "<img src=/red.png>");
  EXPECT_EQ(written.find("<img src=\"data:image/png;base64,"), kPolicy.size());
  EXPECT_EQ(offlineReport(outcome),
            "the references past the first 10000 of the page and its stylesheets "
            "keep their URLs");
  outcome.failures = {"cannot fetch X: HTTP status 404"};
  outcome.failed = 1;
  outcome.total = 2;
  EXPECT_EQ(offlineReport(outcome),
            "1 of 2 images, stylesheets and fonts could not be saved: cannot fetch X: HTTP status 404; the "
            "references past the first 10000 of the page and its stylesheets keep their URLs");
}

TEST_F(OfflineTest, AttributesWithSeveralImages) {
  std::string page = "<img srcset=\"" + url("/red.png") +
                     " 1x, /missing.png 2x\"><p style=\"background: url(&quot;" + url("/red.png") +
                     "&quot;)\">";
  OfflineOutcome outcome = save("a.html", page);
  EXPECT_EQ(outcome.total, 2u);
  EXPECT_EQ(outcome.failures.size(), 1u);
  std::string red = "data:image/png;base64," + base64(kPng);
  EXPECT_EQ(testing::readFile("a.html"), kPolicy + "<img srcset=\"" + red + " 1x, " + url("/missing.png") +
                                             " 2x\">"
                                             "<p style=\"background: url(" +
                                             red + ")\">");
}

// The article body is shown even when the image its own style names can't
// be fetched: that attribute is then written as it was, but visible.
TEST_F(OfflineTest, TheBodyIsShownWhenItsStyleImageFails) {
  std::string page =
      "<div id=\"js_content\" style=\"visibility: hidden; background: url(/missing.png)\">x</div>";
  OfflineOutcome outcome = save("a.html", page);
  EXPECT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(
      testing::readFile("a.html"),
      kPolicy +
          "<div id=\"js_content\" style=\"visibility: visible; background: url(/missing.png)\">x</div>");
}

// A sheet imported by a <style> element of the page goes inside that
// element, where its "</style" would end it and turn the rest into markup.
TEST_F(OfflineTest, AnImportedSheetStaysInsideTheStyleElement) {
  save("a.html", "<head><style>@import '/breaks-out.css';</style></head>");
  EXPECT_EQ(testing::readFile("a.html"),
            kPolicy + "<head><style>p{color:red} /* <\\/style><p>not markup */</style></head>");
}

// A sheet linked again under the same media is written once, at its last
// link, whose rules a browser applies after the others; under other media,
// once for each, up to a bound past which the link stays and counts as failed.
TEST_F(OfflineTest, ASheetLinkedManyTimesIsWrittenOncePerMedia) {
  std::string link = "<link rel=stylesheet href=" + url("/p.css");
  std::string page = link + " media=print>";
  for (int i = 0; i < 300; ++i) page += link + ">";
  page += "<style>p{color:red}</style>" + link + ">";
  OfflineOutcome outcome = save("a.html", page);
  EXPECT_EQ(testing::readFile("a.html"), kPolicy + "<style media=\"print\">p{color:blue}</style>" +
                                             "<style>p{color:red}</style><style>p{color:blue}</style>");
  EXPECT_EQ(offlineReport(outcome), "");
  EXPECT_EQ(targets(), std::vector<std::string>{"/p.css"});

  page.clear();
  for (int i = 1; i <= 9; ++i) page += link + " media=\"(min-width: " + std::to_string(i) + "px)\">";
  outcome = save("b.html", page);
  std::string written = testing::readFile("b.html");
  size_t copies = 0;
  for (size_t at = 0; (at = written.find("p{color:blue}", at)) != std::string::npos; ++at) ++copies;
  EXPECT_EQ(copies, 8u);
  EXPECT_EQ(written.substr(written.size() - 60), page.substr(page.size() - 60));  // the ninth as written
  EXPECT_EQ(offlineReport(outcome), "1 of 1 images, stylesheets and fonts could not be saved: cannot embed " +
                                        url("/p.css") + ": written 8 times already, under other conditions");
}

// An import in a <style> for print only is other rules than the same import
// in a <style> for every medium: the second is written too, not taken for a
// repeat of the first.
TEST_F(OfflineTest, AnImportUnderAStyleElementsMediaIsNotARepeatOfTheSameImportElsewhere) {
  OfflineOutcome outcome =
      save("a.html", "<style media=print>@import '/p.css';</style><style>@import '/p.css';</style>");
  EXPECT_EQ(testing::readFile("a.html"),
            kPolicy + "<style media=print>p{color:blue}</style><style>p{color:blue}</style>");
  EXPECT_EQ(offlineReport(outcome), "");
}

// A link inside a <template> is inert: it is no later link of the same sheet
// that would make the one before it redundant, and the sheet stays in place.
TEST_F(OfflineTest, ALinkInATemplateLeavesTheSheetLinkedBeforeItInPlace) {
  std::string link = "<link rel=stylesheet href=" + url("/p.css") + ">";
  OfflineOutcome outcome = save("a.html", link + "<template>" + link + "</template>");
  EXPECT_EQ(testing::readFile("a.html"),
            kPolicy + "<style>p{color:blue}</style><template>" + link + "</template>");
  EXPECT_EQ(offlineReport(outcome), "");
}

// A hint to connect ahead on a stylesheet link goes, also when the sheet
// can't be embedded and the link is written back.
TEST_F(OfflineTest, AFailedStylesheetLinkKeepsNoHint) {
  save("a.html", "<link rel=\"stylesheet preconnect\" href=" + url("/missing.css") + ">");
  EXPECT_EQ(testing::readFile("a.html"),
            kPolicy + "<link rel=\"stylesheet\" href=" + url("/missing.css") + ">");
}

// However many references fail and however long their URLs, the report line
// names five, each cut to a few hundred bytes, and counts the rest.
TEST_F(OfflineTest, TheReportLineStaysShort) {
  std::string page;
  std::string long_path = "/missing.png?" + std::string(8000, 'x');
  for (int i = 0; i < 12; ++i) page += "<img src=\"" + long_path + std::to_string(i) + "\">";
  OfflineOutcome outcome = save("a.html", page);
  EXPECT_EQ(outcome.failed, 12u);
  std::string report = offlineReport(outcome);
  std::string first = "cannot fetch " + url(long_path);
  first = first.substr(0, 300) + "...";
  EXPECT_EQ(report, "12 of 12 images, stylesheets and fonts could not be saved: " + first + "; " + first +
                        "; " + first + "; " + first + "; " + first + "; and 7 more");
  EXPECT_EQ(testing::readFile("a.html"), kPolicy + page);  // each keeps its URL
}

// Where a browser may read CDATA or a bogus comment and the scanner cannot
// tell which, no reading of the saved page finds a refresh or a hint; a
// normal page is written as before.
TEST_F(OfflineTest, NoReadingOfTheSavedPageFindsARefreshOrAHint) {
  const std::string refresh = "<meta http-equiv=\"refresh\" content=\"0;url=http://res.wx.qq.com/x\">";
  const std::string hint = "<link rel=\"stylesheet PreConnect\" href=\"https://mmbiz.qpic.cn/\">";
  struct Case {
    std::string page, saved;
  };
  const Case cases[] = {
      {"<svg><desc></svg><![CDATA[>" + refresh + "]]>",
       "<svg><desc></svg><![CDATA[>&lt;" + refresh.substr(1) + "]]>"},
      {"<svg><desc><b><![CDATA[>" + refresh + "]]></b></desc></svg>",
       "<svg><desc><b><![CDATA[>&lt;" + refresh.substr(1) + "]]></b></desc></svg>"},
      {"<math><mi></math><![CDATA[>" + refresh + hint + "]]>",
       "<math><mi></math><![CDATA[>&lt;" + refresh.substr(1) + "&lt;" + hint.substr(1) + "]]>"},
      {"<svg><desc><![CDATA[><title>]]>" + refresh + "</title>", "<svg><desc><![CDATA[><title>]]></title>"},
      {"<title>" + refresh + "</title>", "<title>&lt;" + refresh.substr(1) + "</title>"},
      {"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
       "<meta name=\"viewport\" content=\"a>b\"><link rel=\"icon\" href=\"x.ico\"></head>"
       "<body><p>a < b</p><script>var x = '<meta name=a>';</script></body></html>",
       ""},
  };
  for (const Case& c : cases) {
    save("a.html", c.page);
    EXPECT_EQ(testing::readFile("a.html"), kPolicy + (c.saved.empty() ? c.page : c.saved)) << c.page;
  }
}

}  // namespace
}  // namespace wxsave
