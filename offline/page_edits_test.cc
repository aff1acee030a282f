#include "offline/page_edits.h"

#include <gtest/gtest.h>

#include <cstring>

namespace wxsave {
namespace {

using Kind = EditPiece::Kind;

const std::string kPage = "https://mp.weixin.qq.com/s?__biz=A&mid=1";
const std::string kPolicy = std::string("<meta http-equiv=\"Content-Security-Policy\" content=\"") +
                            kOfflinePolicy + "\">" + kOfflineCharset;

// The page with its edits applied, each resource shown as {kind:URL}.
std::string edited(const std::string& content, const std::vector<SavedClip>& clips = {},
                   const std::optional<SavedVideo>& video = std::nullopt) {
  std::string out;
  size_t cursor = 0;
  ReferenceBudget budget;
  for (const PageEdit& edit : findPageEdits(content, kPage, clips, video, budget)) {
    EXPECT_GE(edit.begin, cursor) << content;
    out += content.substr(cursor, edit.begin - cursor);
    for (const EditPiece& piece : edit.pieces) {
      switch (piece.kind) {
        case Kind::text:
          out += piece.text;
          break;
        case Kind::image:
          out += "{img:" + std::string(piece.url) + "}";
          break;
        case Kind::css_url:
          out += "{url:" + std::string(piece.url) + "}";
          break;
        case Kind::css_import:
          out += "{import:" + std::string(piece.url) + "}";
          break;
        case Kind::stylesheet:
          out += "{sheet:" + std::string(piece.url) + (piece.media.empty() ? "" : " " + piece.media) + "}";
          break;
      }
    }
    cursor = edit.end;
  }
  return out + content.substr(cursor);
}

// Without a doctype, the policy comes first.
std::string withPolicy(const std::string& rest) { return kPolicy + rest; }

TEST(PageEditsTest, EmbedsWhatABrowserWouldLoad) {
  const std::string png = "https://mmbiz.qpic.cn/mmbiz_png/x/640?wx_fmt=png";
  const std::pair<std::string, std::string> cases[] = {
      // img src in the form of current pages once data-src has become src.
      {R"(<img class="rich_pages wxw-img" src=")" + png + R"(" data-w="1080">)",
       R"(<img class="rich_pages wxw-img" src="{img:)" + png + R"(}" data-w="1080">)"},
      {"<IMG\nalt=x\n  SRC = //a/b.gif\n/>", "<IMG\nalt=x\n  SRC = \"{img:https://a/b.gif}\"\n/>"},
      {"<img src=\" https://a/b?x=1&amp;y=2 \">", "<img src=\"{img:https://a/b?x=1&y=2}\">"},
      {"<img src=/b.png>", "<img src=\"{img:https://mp.weixin.qq.com/b.png}\">"},
      {"<img src=\"data:image/png;base64,AAAA\"><img src><img src=\"#x\">",
       "<img src=\"data:image/png;base64,AAAA\"><img src><img src=\"#x\">"},
      // srcset (data-srcset become srcset), descriptors and commas kept.
      {"<img srcset=\"https://a/1.png 1x, https://a/2.png 2x\">",
       "<img srcset=\"{img:https://a/1.png} 1x, {img:https://a/2.png} 2x\">"},
      {"<picture><source srcset='https://a/w.webp 64w,https://a/x,y.webp 128w' type=image/webp></picture>",
       "<picture><source srcset=\"{img:https://a/w.webp} 64w,{img:https://a/x,y.webp} 128w\" "
       "type=image/webp></picture>"},
      {"<img srcset=\"https://a/1.png,, data:image/gif;base64,R0 2x\">",
       "<img srcset=\"{img:https://a/1.png},, data:image/gif;base64,R0 2x\">"},
      {"<video poster=https://a/p.jpg></video><input type=IMAGE src=https://a/i.png><input "
       "src=https://a/n.png>",
       "<video poster=\"{img:https://a/p.jpg}\"></video><input type=IMAGE src=\"{img:https://a/i.png}\">"
       "<input src=https://a/n.png>"},
      // url() in style attributes, entity-encoded as real pages write it.
      {"<section style=\"background-image: url(&quot;https://a/bg.png&quot;);width:1px\">",
       "<section style=\"background-image: {url:https://a/bg.png};width:1px\">"},
      {"<p style='background:url(https://a/b.png) &amp; \"x\"'>",
       "<p style=\"background:{url:https://a/b.png} &amp; &quot;x&quot;\">"},
      {"<p style=\"color:red\"><p style=\"background:url(data:image/png;base64,AA)\">",
       "<p style=\"color:red\"><p style=\"background:url(data:image/png;base64,AA)\">"},
      // <style> elements, with @import and url() resolved against the page.
      {"<style>@import \"/a.css\";p{background:url(//a/b.png)}</style>",
       "<style>{import:https://mp.weixin.qq.com/a.css}p{background:{url:https://a/b.png}}</style>"},
      // Stylesheet links: the whole tag; not alternate or disabled ones.
      {R"(<link rel="stylesheet" href="//res.wx.qq.com/a.css" media="screen">)",
       "{sheet:https://res.wx.qq.com/a.css screen}"},
      {"<link href=https://a/p.css rel='alternate StyleSheet'><link rel=stylesheet href=https://a/d.css "
       "disabled>"
       "<link rel=icon href=https://a/i.png>",
       "<link href=https://a/p.css rel='alternate StyleSheet'><link rel=stylesheet href=https://a/d.css "
       "disabled>"
       "<link rel=icon href=https://a/i.png>"},
      // Markup read as a browser reads it.
      {"<!--><img src=https://a/1.png><!-- <img src=https://a/2.png> -->",
       "<!--><img src=\"{img:https://a/1.png}\"><!-- <img src=https://a/2.png> -->"},
      {"<noscript><img src=https://a/n.png></noscript><script>'<img src=https://a/s.png>'</script>"
       "<textarea><img src=https://a/t.png></textarea>",
       "<noscript><img src=https://a/n.png></noscript><script>'<img src=https://a/s.png>'</script>"
       "<textarea><img src=https://a/t.png></textarea>"},
      {"<p title='<img src=\"https://a/q\">'>", "<p title='<img src=\"https://a/q\">'>"},
      // The body's visibility, alone or with an image in the same style.
      {R"(<div class="rich_media_content " id="js_content" style="visibility: hidden;">)",
       R"(<div class="rich_media_content " id="js_content" style="visibility: visible;">)"},
      {R"x(<div id="js_content" style="visibility:hidden;background:url(https://a/b.png)">)x",
       R"x(<div id="js_content" style="visibility:visible;background:{url:https://a/b.png}">)x"},
      {R"(<div id="other" style="visibility: hidden;">)", R"(<div id="other" style="visibility: hidden;">)"},
  };
  for (const auto& [content, expected] : cases) EXPECT_EQ(edited(content), withPolicy(expected)) << content;
}

// The policy governs no connection made ahead of need: a browser opening the
// file would still reach the network for them.
TEST(PageEditsTest, HintsToConnectAheadAreDropped) {
  EXPECT_EQ(edited("<head><link rel=\"dns-prefetch\" href=\"//res.wx.qq.com\"><link rel=PreConnect "
                   "href=https://mmbiz.qpic.cn crossorigin><link rel=icon href=https://a/i.png></head>"),
            kPolicy + "<head><link rel=icon href=https://a/i.png></head>");
  // A hint among other words goes from the list; a stylesheet that can't
  // be embedded is written back without it.
  const std::pair<std::string, std::string> cases[] = {
      {"<link rel=\"stylesheet preconnect\" href=https://a/s.css>", "{sheet:https://a/s.css}"},
      {"<link rel='alternate stylesheet PreConnect' href=https://a/s.css>",
       "<link rel=\"alternate stylesheet\" href=https://a/s.css>"},
      {"<link rel=\"dns-prefetch\ticon\" href=https://a/i.png>", "<link rel=\"icon\" href=https://a/i.png>"},
      {"<link href=https://a/s.css rel=\"stylesheet dns-prefetch\" disabled>",
       "<link href=https://a/s.css rel=\"stylesheet\" disabled>"},
      {"<link rel=\"preconnect  dns-prefetch\" href=https://a>", ""},
  };
  for (const auto& [content, expected] : cases) EXPECT_EQ(edited(content), withPolicy(expected)) << content;
  ReferenceBudget budget;
  std::string page = "<link rel=\"stylesheet preconnect\" href=https://a/s.css media=print>";
  std::vector<PageEdit> edits = findPageEdits(page, kPage, {}, std::nullopt, budget);
  ASSERT_EQ(edits.size(), 2u);
  EXPECT_EQ(edits[1].fallback, PageEdit::Fallback::text);
  EXPECT_EQ(edits[1].if_all_fail, "<link rel=\"stylesheet\" href=https://a/s.css media=print>");
}

// A browser puts what comes first in the file, or right after a doctype that
// nothing precedes, into the document's real head before any script can run,
// wherever the markup's first <head> stands.
TEST(PageEditsTest, ThePolicyComesBeforeAnythingThatCouldRun) {
  const std::pair<std::string, std::string> cases[] = {
      // A platform page.
      {"<!DOCTYPE html>\n<html><head><meta charset=utf-8><script>x()</script></head>",
       "<!DOCTYPE html>" + kPolicy + "\n<html><head><meta charset=utf-8><script>x()</script></head>"},
      {"<!-- saved --> <!doctype html><html>", "<!-- saved --> <!doctype html>" + kPolicy + "<html>"},
      {"\xEF\xBB\xBF<!DOCTYPE html><p>", "\xEF\xBB\xBF<!DOCTYPE html>" + kPolicy + "<p>"},
      // Text before the head: the parser has made a head of its own.
      {"<html>x<head><script>f()</script>", kPolicy + "<html>x<head><script>f()</script>"},
      // The first <head> inside a template or an svg.
      {"<html><template><head></template><script>f()</script>",
       kPolicy + "<html><template><head></template><script>f()</script>"},
      {"<body><svg><head></svg><script>f()</script>",
       kPolicy + "<body><svg><head></svg><script>f()</script>"},
      // A script before everything, with a doctype after it and without.
      {"<script>f()</script><html><head>", kPolicy + "<script>f()</script><html><head>"},
      {"<script>f()</script><!DOCTYPE html><html><head>",
       kPolicy + "<script>f()</script><!DOCTYPE html><html><head>"},
      {"x<!DOCTYPE html><head>", kPolicy + "x<!DOCTYPE html><head>"},
      {"\xEF\xBB\xBF<html>", "\xEF\xBB\xBF" + kPolicy + "<html>"},
      {"", kPolicy},
      // No byte order mark but UTF-8's, which the text is written in.
      {"\xFE\xFF<html>", kPolicy + "<html>"},
      {"\xFF\xFE<!DOCTYPE html>", kPolicy + "<!DOCTYPE html>"},
      // The charset within a browser's first 1024 bytes: what precedes the
      // doctype goes, and a doctype too long for it comes after the policy.
      {"<!--" + std::string(900, 'c') + "-->\n<!DOCTYPE html><p>", "<!DOCTYPE html>" + kPolicy + "<p>"},
      {"\xEF\xBB\xBF<!--" + std::string(900, 'c') + "--><!DOCTYPE html>",
       "\xEF\xBB\xBF<!DOCTYPE html>" + kPolicy},
      {"<!--" + std::string(400, 'c') + "--><!DOCTYPE html>",
       "<!--" + std::string(400, 'c') + "--><!DOCTYPE html>" + kPolicy},
      {"<!DOCTYPE html PUBLIC \"" + std::string(900, 'd') + "\"><p>",
       kPolicy + "<!DOCTYPE html PUBLIC \"" + std::string(900, 'd') + "\"><p>"},
  };
  for (const auto& [content, expected] : cases) {
    std::string written = edited(content);
    EXPECT_EQ(written, expected) << content.substr(0, 80);
    EXPECT_LE(written.find(kOfflineCharset) + std::strlen(kOfflineCharset), 1024u) << content.substr(0, 80);
  }
}

// A srcdoc document's markup is written as character references, which no
// edit and no last pass reads, and the policy does not stop its frame: the
// attribute goes, every one of a tag's, and the rest of the tag stays.
TEST(PageEditsTest, NoIframeKeepsASrcdocDocument) {
  const std::pair<std::string, std::string> cases[] = {
      {"<iframe width=3 srcdoc=\"&lt;meta http-equiv=refresh content=0&gt;\" src='x' hidden></iframe>",
       "<iframe width=3 src='x' hidden></iframe>"},
      {"<IFRAME SRCDOC=a srcdoc=\"&lt;link rel=preconnect href=//h&gt;\">", "<iframe>"},
      {"<iframe srcdoc><p>", "<iframe><p>"},
      {"<iframe a= srcdoc=x>", "<iframe a= srcdoc=x>"},  // the value of a
      {"<svg><iframe srcdoc=x></iframe></svg>", "<svg><iframe></iframe></svg>"},
      {"<iframe src=x></iframe><script>'<iframe srcdoc=x>'</script>",
       "<iframe src=x></iframe><script>'<iframe srcdoc=x>'</script>"},
  };
  for (const auto& [content, expected] : cases) EXPECT_EQ(edited(content), withPolicy(expected)) << content;
}

// Refresh navigates, and no policy governs navigation: no http-equiv but the
// charset's and a policy's (which only forbids more) stays.
TEST(PageEditsTest, NoHttpEquivActsOnOpening) {
  const std::pair<std::string, std::string> cases[] = {
      {"<meta http-equiv=\"refresh\" content=\"0;url=http://res.wx.qq.com/x\"><p>", "<p>"},
      {"<head><META HTTP-EQUIV=Refresh CONTENT=1></head>", "<head></head>"},
      {"<meta http-equiv=set-cookie content=a=b><meta http-equiv=x-dns-prefetch-control content=on>", ""},
      {"<svg><meta http-equiv=refresh content=0></svg>", "<svg></svg>"},  // it breaks out of the svg
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"},
      {"<meta http-equiv=content-security-policy content=\"img-src 'none'\"><meta name=viewport>",
       "<meta http-equiv=content-security-policy content=\"img-src 'none'\"><meta name=viewport>"},
  };
  for (const auto& [content, expected] : cases) EXPECT_EQ(edited(content), withPolicy(expected)) << content;
}

// Inside svg and MathML a <style> holds markup and a <link> loads nothing: a
// sheet written there would be read as markup, so none is fetched.
TEST(PageEditsTest, NoSheetIsWrittenInsideSvgOrMathml) {
  const std::pair<std::string, std::string> cases[] = {
      {"<svg><style>@import url(https://a/x.css);</style></svg>",
       "<svg><style>@import url(https://a/x.css);</style></svg>"},
      {"<svg><link rel=stylesheet href=https://a/y.css></svg>",
       "<svg><link rel=stylesheet href=https://a/y.css></svg>"},
      {"<math><mi><style>@import 'https://a/x.css';</style></mi></math>",
       "<math><mi><style>@import 'https://a/x.css';</style></mi></math>"},
      {"<svg><foreignObject><link rel=stylesheet href=https://a/y.css></foreignObject></svg>",
       "<svg><foreignObject><link rel=stylesheet href=https://a/y.css></foreignObject></svg>"},
      // After the svg, the HTML rules again.
      {"<svg></svg><style>@import 'https://a/x.css';</style><link rel=stylesheet href=https://a/y.css>",
       "<svg></svg><style>{import:https://a/x.css}</style>{sheet:https://a/y.css}"},
      // Images in an svg's style attributes are attributes still.
      {"<svg><rect style=\"fill:url(https://a/p.png)\"/></svg>",
       "<svg><rect style=\"fill:{url:https://a/p.png}\"/></svg>"},
  };
  for (const auto& [content, expected] : cases) EXPECT_EQ(edited(content), withPolicy(expected)) << content;
}

TEST(PageEditsTest, SavedClipsPlayAfterTheirElementOrAtTheBodysEnd) {
  std::vector<SavedClip> clips = {{"MzA1", "2021-03-06___标题 100%#?___1.mp3"},
                                  {"MzA2", "2021-03-06___标题 100%#?___2.mp3"},
                                  {"gone", "2021-03-06___标题 100%#?___3.mp3"}};
  std::string link1 = "2021-03-06___%E6%A0%87%E9%A2%98%20100%25%23%3F___1.mp3";
  std::string link2 = "2021-03-06___%E6%A0%87%E9%A2%98%20100%25%23%3F___2.mp3";
  std::string link3 = "2021-03-06___%E6%A0%87%E9%A2%98%20100%25%23%3F___3.mp3";
  auto audio = [](const std::string& link) {
    return "<audio controls preload=\"none\" src=\"" + link + "\"></audio>";
  };
  std::string page =
      "<head></head><div id=\"js_content\"><div><mpvoice name=\"a\" "
      "voice_encode_fileid=\"MzA1\"></mpvoice></div>"
      "<mp-common-mpaudio "
      "voice_encode_fileid=\"MzA2\"><span></span></mp-common-mpaudio><p>end</p></div></body>";
  EXPECT_EQ(edited(page, clips),
            kPolicy +
                "<head></head><div id=\"js_content\"><div><mpvoice name=\"a\" voice_encode_fileid=\"MzA1\">"
                "</mpvoice>" +
                audio(link1) +
                "</div><mp-common-mpaudio voice_encode_fileid=\"MzA2\"><span></span>"
                "</mp-common-mpaudio>" +
                audio(link2) + "<p>end</p>" + audio(link3) + "</div></body>");
}

TEST(PageEditsTest, SavedVideoReplacesItsIframeOrComesAtTheEnd) {
  SavedVideo video{"wxv_1234567890123456789", "2021-03-06___视频 a.mp4"};
  std::string element =
      "<video controls preload=\"metadata\" src=\"2021-03-06___%E8%A7%86%E9%A2%91%20a.mp4\"></video>";
  EXPECT_EQ(edited("<p><iframe class=\"video_iframe\" data-mpvid=\"wxv_1234567890123456789\" "
                   "src=\"https://mp.weixin.qq.com/mp/readtemplate?t=pages/"
                   "video_player_tmpl&amp;vid=wxv_1234567890123456789\">"
                   "</iframe></p>",
                   {}, video),
            withPolicy("<p>" + element + "</p>"));
  EXPECT_EQ(
      edited("<iframe src=\"/mp/readtemplate?t=x&amp;vid=wxv_1234567890123456789\"></iframe>", {}, video),
      withPolicy(element));
  EXPECT_EQ(edited("<div id=js_content><iframe data-mpvid=wxv_other></iframe></div><p>", {}, video),
            withPolicy("<div id=js_content><iframe data-mpvid=wxv_other></iframe>" + element + "</div><p>"));
  EXPECT_EQ(edited("<body><p>x</p></body>", {}, video), withPolicy("<body><p>x</p>" + element + "</body>"));
}

TEST(PageEditsTest, CssPiecesResolveAgainstTheSheetsOwnUrl) {
  ReferenceBudget budget;
  std::vector<EditPiece> pieces =
      cssPieces("@import 'b.css' screen ;a{background:url(../img/x.png)}b{c:url(data:,x)}",
                "https://h/css/deep/a.css", budget);
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[0].kind, Kind::css_import);
  EXPECT_EQ(pieces[0].url, "https://h/css/deep/b.css");
  EXPECT_EQ(pieces[0].media, "screen");
  EXPECT_EQ(unembeddedText(pieces[0]), "@import url(\"https://h/css/deep/b.css\") screen;");
  EXPECT_EQ(pieces[1].text, "a{background:");
  EXPECT_EQ(pieces[2].kind, Kind::css_url);
  EXPECT_EQ(pieces[2].url, "https://h/css/img/x.png");
  EXPECT_EQ(unembeddedText(pieces[2]), "url(\"https://h/css/img/x.png\")");
  EXPECT_EQ(pieces[3].text, "}b{c:url(data:,x)}");
}

// Past the budget, every kind of reference stays as written, and the budget
// says so; before it, each is read.
TEST(PageEditsTest, ReferencesPastTheBudgetStayAsWritten) {
  size_t limit = ReferenceBudget::kLimit;
  std::string img = "<img src=a.png>";
  std::string css = "<style>p{background:url(a.png)}</style>";
  std::string srcset = "<img srcset=\"a.png 1x, b.png 2x\">";
  std::string link = "<link rel=stylesheet href=a.css>";
  for (const std::string& reference : {img, css, srcset, link}) {
    std::string page;
    for (size_t i = 0; i < limit; ++i) page += "<img src=x.png>";
    page += reference;
    ReferenceBudget budget;
    std::vector<PageEdit> edits = findPageEdits(page, kPage, {}, std::nullopt, budget);
    EXPECT_EQ(edits.size(), limit + 1) << reference;       // the policy besides
    EXPECT_LE(edits.back().end, limit * 15) << reference;  // none in the reference past it
    EXPECT_TRUE(budget.exhausted()) << reference;
  }
  // One short of the budget the last is read, and the budget holds.
  std::string page;
  for (size_t i = 0; i + 1 < limit; ++i) page += "<img src=x.png>";
  ReferenceBudget budget;
  EXPECT_EQ(findPageEdits(page + css, kPage, {}, std::nullopt, budget).size(), limit + 1);
  EXPECT_FALSE(budget.exhausted());
  EXPECT_EQ(budget.left(), 0u);
}

}  // namespace
}  // namespace wxsave
