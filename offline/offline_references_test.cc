#include "offline/offline_references.h"

#include <gtest/gtest.h>

namespace wxsave {
namespace {

using Kind = OfflineReference::Kind;

// A reference as the tests write it: its kind, the text it replaces, its URL.
struct Found {
  Kind kind;
  std::string text;
  std::string url;
  std::string media;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << static_cast<int>(f.kind) << " [" << f.text << "] " << f.url << " media=" << f.media;
}

std::vector<Found> find(const std::string& content) {
  std::vector<Found> out;
  for (const OfflineReference& ref : findOfflineReferences(content))
    out.push_back({ref.kind, content.substr(ref.begin, ref.end - ref.begin), ref.url, ref.media});
  return out;
}

TEST(OfflineReferencesTest, FindsWhatTheNetworkWouldBring) {
  struct Case {
    std::string content;
    std::vector<Found> found;
  };
  const std::string png = "https://mmbiz.qpic.cn/mmbiz_png/x/640?wx_fmt=png";
  const std::vector<Case> cases = {
      // The form of current pages once data-src has become src.
      {R"(<img class="rich_pages wxw-img" src=")" + png + R"(" data-type="png" data-w="1080" style="">)",
       {{Kind::image, png, png, ""}}},
      {"<img src='http://a/b.png'>", {{Kind::image, "http://a/b.png", "http://a/b.png", ""}}},
      {"<IMG\nalt=x\n  SRC = //a/b.gif\n/>", {{Kind::image, "//a/b.gif", "https://a/b.gif", ""}}},
      {"<img src=\" https://a/b?x=1&amp;y=2 \">",
       {{Kind::image, " https://a/b?x=1&amp;y=2 ", "https://a/b?x=1&y=2", ""}}},
      {"<img src=HTTPS://a/b>", {{Kind::image, "HTTPS://a/b", "HTTPS://a/b", ""}}},
      {"<img src=\"https://a/1\" src=\"https://a/2\">", {{Kind::image, "https://a/1", "https://a/1", ""}}},
      // Left as they are.
      {"<img data-src=\"https://a/b.png\">", {}},
      {"<img srcset=\"https://a/b.png 2x\">", {}},
      {"<img src=\"/b.png\"><img src=\"b.png\"><img src=\"data:image/png;base64,AAAA\">", {}},
      {"<img src=\"\"><img src><picture src=\"https://a/p\"></picture>", {}},
      {"<!-- <img src=\"https://a/c\"> --><script>var s = '<img src=\"https://a/s\">';</script>"
       "<SCRIPT type=x>'</scripts><img src=https://a/t>'</SCRIPT ><img src=https://a/u>",
       {{Kind::image, "https://a/u", "https://a/u", ""}}},
      {"<p title='<img src=\"https://a/q\">'>", {}},
      {"<img src=\"https://a/unclosed", {}},
      // Stylesheets: the whole link tag.
      {R"(<link rel="stylesheet" href="//res.wx.qq.com/a.css">)",
       {{Kind::stylesheet, R"(<link rel="stylesheet" href="//res.wx.qq.com/a.css">)",
         "https://res.wx.qq.com/a.css", ""}}},
      {"<link href=https://a/p.css rel='alternate StyleSheet' media='print'>",
       {{Kind::stylesheet, "<link href=https://a/p.css rel='alternate StyleSheet' media='print'>",
         "https://a/p.css", "print"}}},
      {"<link rel=\"icon\" href=\"https://a/i.png\"><link rel=\"stylesheet\" href=\"a.css\">", {}},
      // The body container's visibility, and no other element's.
      {R"(<div class="rich_media_content " id="js_content" style="visibility: hidden;">)",
       {{Kind::visibility, "hidden", "", ""}}},
      {R"(<div id=js_content style="color:red;VISIBILITY :Hidden">)", {{Kind::visibility, "Hidden", "", ""}}},
      {R"(<div id="js_content" style="visibility: visible;">)", {}},
      {R"(<div id="other" style="visibility: hidden;"><div class="js_content" style="visibility: hidden">)",
       {}},
  };
  for (const Case& c : cases) EXPECT_EQ(find(c.content), c.found) << c.content;
}

TEST(OfflineReferencesTest, KeepsPageOrderAcrossKinds) {
  std::string page =
      "<link rel=stylesheet href=https://a/s.css>\n<div id=\"js_content\" style=\"visibility: hidden;\">\n"
      "<p><img src=\"https://a/1.png\"></p><img src=\"https://a/1.png\"></div>";
  std::vector<Found> found = find(page);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].kind, Kind::stylesheet);
  EXPECT_EQ(found[1].kind, Kind::visibility);
  EXPECT_EQ(found[2], (Found{Kind::image, "https://a/1.png", "https://a/1.png", ""}));
  EXPECT_EQ(found[3], found[2]);
}

}  // namespace
}  // namespace wxsave
