/*
 * Tests bodyMarkdown and bodyImages on fragments wrapped in a page's js_content element. One table
 * of cases pins each rule's exact Markdown and, where given, the HTML cmark-gfm renders from it.
 * Emphasis is judged by comparing what a reader sees in the page, read by tag and style, with what
 * the rendering shows; the fragments are a hand-built list plus 10000 seeded random lines. Tests
 * that need cmark-gfm skip when it cannot be run. The last tests check that deep nesting neither
 * exhausts the stack nor writes unbounded quote markers.
 */
#include "markdown/convert.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "html/tree.h"
#include "testing/work_dir.h"

namespace wxsave {
namespace {

const char kBase[] = "https://mp.weixin.qq.com/s?__biz=B&mid=1&idx=1";

// Image URLs containing "ok" map to assets/ plus the text after the last '/', so a URL ending in
// /ok.png becomes assets/ok.png. Article URLs containing mid=2 map to one file name. With media,
// the clip ids v1 and v2 and the video id wxv_1 match those in the ClipsAndVideo case.
MarkdownSources sources(bool media = false) {
  MarkdownSources s;
  s.base = kBase;
  // Images whose URL says "ok" arrived; the others failed.
  s.image = [](const std::string& url) -> std::optional<std::string> {
    if (url.find("ok") == std::string::npos) return std::nullopt;
    return "assets/" + url.substr(url.rfind('/') + 1);
  };
  s.article = [](const std::string& url) -> std::optional<std::string> {
    if (url.find("mid=2") == std::string::npos) return std::nullopt;
    return "2021-01-01_Other.md";
  };
  if (!media) return s;
  s.clips = {{"v1", "2021-01-01___T___1.mp3"}, {"v2", "2021-01-01___T___2.mp3"}};
  s.video = SavedVideo{"wxv_1", "2021-01-01___V.mp4"};
  return s;
}

std::string markdownOf(const std::string& fragment, const MarkdownSources& s = sources()) {
  // Wraps the fragment in the js_content element and converts only that element, as is done for a
  // saved page's body.
  HtmlTree tree("<!DOCTYPE html><body><div id=\"js_content\">" + fragment + "</div></body>");
  return bodyMarkdown(elementById(tree.root(), "js_content"), s);
}

// What cmark-gfm (with GFM's tables and strikethrough) makes of `markdown`;
// nothing where it is not installed.
std::optional<std::string> rendered(const std::string& markdown) {
#ifdef _WIN32
  (void)markdown;
  // On Windows nothing is rendered, so every test that needs a rendering skips.
  return std::nullopt;
#else
  testing::WorkDir dir;
  // The Markdown is written in binary mode so its line feeds reach cmark-gfm unchanged.
  std::ofstream(dir.path() / "in.md", std::ios::binary) << markdown;
  // Standard error is discarded.
  FILE* pipe = popen("cmark-gfm -e table -e strikethrough in.md 2>/dev/null", "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  // Reads until fread returns 0, so output longer than the buffer is taken whole.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  // A non-zero exit status, which the shell also gives when it cannot find the command, yields
  // nothing; the tests read that as cmark-gfm being absent.
  if (pclose(pipe) != 0) return std::nullopt;
  return out;
#endif
}

// An empty html_out means the rendering of that case is not compared, only its Markdown.
struct Case {
  const char* name;
  std::string html;
  std::string markdown;
  std::string html_out;  // what cmark-gfm renders, where that shows the fault better
  bool media = false;    // with the article's clips and video saved
};

// Each rule of the conversion, as a fragment of a body and its Markdown.
const std::vector<Case>& cases() {
  // Built once and shared by the exact-text test and the rendering test.
  static const std::vector<Case> kCases = {
      {"NestedSectionsFlattenWithoutEmptyParagraphs",
       "<section><section><span>一</span><span>段</span></section></section><p><br></p><p>&nbsp;</p>"
       "<section><span></span></section><p>二</p>",
       "一段\n\n二\n", "<p>一段</p>\n<p>二</p>\n"},
      {"LineBreak", "<p>a<br>b<br></p>", "a\\\nb\n", "<p>a<br />\nb</p>\n"},
      {"Headings", "<h1>One</h1><h3>Three <em>x</em></h3>", "# One\n\n### Three *x*\n",
       "<h1>One</h1>\n<h3>Three <em>x</em></h3>\n"},
      {"BoldItalicStruckByTag", "<p><strong>b</strong> <em>i</em> <del>d</del> <s>s</s></p>",
       "**b** *i* ~~d~~ ~~s~~\n", "<p><strong>b</strong> <em>i</em> <del>d</del> <del>s</del></p>\n"},
      {"BoldAndItalicByStyle",
       "<p><span style=\"font-weight: 600\">六</span><span style=\"FONT-WEIGHT:bold !important\">粗</span>"
       "<span style=\"font-weight: 400\">常</span><strong style=\"font-weight: normal\">平</strong>"
       "<span style=\"font-style: italic\">斜</span></p>",
       "**六粗**常平*斜*\n", "<p><strong>六粗</strong>常平<em>斜</em></p>\n"},
      // Where a delimiter would stand between punctuation and a letter,
      // which CommonMark reads as no emphasis, the letter is a character
      // reference: a ';' or '&' beside the delimiter, the same letter shown.
      {"BoldEndingInCjkPunctuation", "<p><strong>粗体：</strong>正文</p>", "**粗体：**&#x6B63;文\n",
       "<p><strong>粗体：</strong>正文</p>\n"},
      {"BoldInCjkQuotes", "<p>正文<strong>“引用”</strong>后文</p>", "正&#x6587;**“引用”**&#x540E;文\n",
       "<p>正文<strong>“引用”</strong>后文</p>\n"},
      {"ItalicAfterCjkComma", "<p>一，<em>（二）</em>三</p>", "一，*（二）*&#x4E09;\n",
       "<p>一，<em>（二）</em>三</p>\n"},
      {"EmphasisOfPunctuationAlone", "<p>a<strong>：</strong>b</p>", "&#x61;**：**&#x62;\n",
       "<p>a<strong>：</strong>b</p>\n"},
      {"EmphasisOfWhiteSpaceAloneIsNone", "<p>a<strong> </strong>b<del>\xE3\x80\x80</del>c</p>", "a b c\n",
       "<p>a b c</p>\n"},
      {"EmphasisAroundALinkOrCodeBetweenCjkLetters",
       "<p>文<strong><a href=\"https://e.com/\">链接</a></strong>文<b><code>c</code></b>字<em><img "
       "data-src=\"https://mmbiz.qpic.cn/ok.png\"></em>图</p>",
       "文[**链接**](https://e.com/)&#x6587;**`c`**&#x5B57;![](assets/ok.png)图\n",
       "<p>文<a href=\"https://e.com/\"><strong>链接</strong></a>文<strong><code>c</code></strong>字<img "
       "src=\"assets/ok.png\" alt=\"\" "
       "/>图</p>\n"},
      {"BoldSpanningALineBreak", "<p><strong>a<br>b</strong></p>", "**a**\\\n**b**\n",
       "<p><strong>a</strong><br />\n<strong>b</strong></p>\n"},
      {"NestedBoldAddsNoDelimiters",
       "<p><strong>a<b>b</b><span style=\"font-weight:700\">c</span></strong></p>", "**abc**\n",
       "<p><strong>abc</strong></p>\n"},
      {"NestedLists",
       "<ul><li>a<ul><li>b</li><li>c</li></ul></li><li><section>d</section></li><li></li></ul>",
       "- a\n  - b\n  - c\n- d\n",
       "<ul>\n<li>a\n<ul>\n<li>b</li>\n<li>c</li>\n</ul>\n</li>\n<li>d</li>\n</ul>\n"},
      {"OrderedListWithStart", "<ol start=\"3\"><li>x</li><li>y</li></ol>", "3. x\n4. y\n",
       "<ol start=\"3\">\n<li>x</li>\n<li>y</li>\n</ol>\n"},
      {"Quote", "<blockquote><p>a</p><p>b</p></blockquote>", "> a\n>\n> b\n",
       "<blockquote>\n<p>a</p>\n<p>b</p>\n</blockquote>\n"},
      {"HorizontalRule", "<p>a</p><hr><p>b</p>", "a\n\n---\n\nb\n", "<p>a</p>\n<hr />\n<p>b</p>\n"},
      {"TableFirstRowAsHeader",
       "<table><tr><td>a</td><td>b|c</td></tr><tr><td>1</td><td><code>x|y</code></td></tr></table>",
       "| a | b\\|c |\n| --- | --- |\n| 1 | `x\\|y` |\n",
       "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b|c</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n"
       "<td><code>x|y</code></td>\n</tr>\n</tbody>\n</table>\n"},
      {"TableWithMergedCellsIsAGfmTableItsTextInTheFirstCell",
       "<table><tr><td colspan=\"2\">a &lt;b&gt;</td><td rowspan=\"2\">r</td></tr><tr><td>1</td><td><img "
       "data-src=\"https://mmbiz.qpic.cn/ok.png\"></td></tr><tr><td colspan=\"0\">z</td><td "
       "rowspan=\"9\">last</td></tr></table>",
       "| a \\<b> |  | r |\n| --- | --- | --- |\n| 1 | ![](assets/ok.png) |  |\n| z | last |  |\n",
       "<table>\n<thead>\n<tr>\n<th>a &lt;b&gt;</th>\n<th></th>\n<th>r</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n"
       "<td>1</td>\n<td><img src=\"assets/ok.png\" alt=\"\" /></td>\n<td></td>\n</tr>\n<tr>\n<td>z</td>\n"
       "<td>last</td>\n<td></td>\n</tr>\n</tbody>\n</table>\n"},
      {"PlatformCodeSnippet",
       "<section class=\"code-snippet__fix code-snippet__js\"><ul class=\"code-snippet__line-index "
       "code-snippet__js\"><li></li><li></li><li></li><li></li></ul><pre class=\"code-snippet__js\" "
       "data-lang=\"python\"><code><span class=\"code-snippet_outer\">def f():</span></code><code><span "
       "class=\"code-snippet_outer\">    return `x` * 2  # &lt;b&gt;</span></code><code><span "
       "class=\"code-snippet_outer\"></span></code><code><span class=\"code-snippet_outer\">f()</span></code>"
       "</pre></section>",
       "```python\ndef f():\n    return `x` * 2  # <b>\n\nf()\n```\n",
       "<pre><code class=\"language-python\">def f():\n    return `x` * 2  # "
       "&lt;b&gt;\n\nf()\n</code></pre>\n"},
      {"PlatformCodeSnippetEmptyLineIsOneLine",
       "<pre data-lang=\"js\"><code><span>a</span></code><code><span><br></span></code><code><span>b<br>"
       "</span></code></pre>",
       "```js\na\n\nb\n```\n", "<pre><code class=\"language-js\">a\n\nb\n</code></pre>\n"},
      {"PipesInTextMakeNoTable", "<p>a | b<br>:-: | :-:</p><p>|x|<br>|---|</p>",
       "a | b\\\n\\:-: | :-:\n\n|x|\\\n\\|---|\n",
       "<p>a | b<br />\n:-: | :-:</p>\n<p>|x|<br />\n|---|</p>\n"},
      {"BlocksInACellStayApart",
       "<table><tr><td><p>one</p><p>two</p></td><td><section>a</section><section>b</section></td></tr></"
       "table>",
       "| one two | a b |\n| --- | --- |\n",
       "<table>\n<thead>\n<tr>\n<th>one two</th>\n<th>a b</th>\n</tr>\n</thead>\n</table>\n"},
      {"OtherPre", "<pre>a &lt; b\n  ```c\n</pre>", "````\na < b\n  ```c\n````\n",
       "<pre><code>a &lt; b\n  ```c\n</code></pre>\n"},
      {"SpaceAfterCodeOrAnImageAtALinesStart",
       "<p><code>a</code> <code>b</code><code>c</code></p><p><img data-src=\"https://mmbiz.qpic.cn/ok.png\"> "
       "图</p>",
       "`a` `bc`\n\n![](assets/ok.png) 图\n",
       "<p><code>a</code> <code>bc</code></p>\n<p><img src=\"assets/ok.png\" alt=\"\" /> 图</p>\n"},
      {"BackslashBeforeADelimiter", "<p>a\\<b>b</b> <b>\\</b>&amp;</p>", "a\\\\**b** **\\\\**&\n",
       "<p>a\\<strong>b</strong> <strong>\\</strong>&amp;</p>\n"},
      {"InlineCode", "<p>run <code>a`b</code> now</p>", "run ``a`b`` now\n",
       "<p>run <code>a`b</code> now</p>\n"},
      {"DelimitersInCodeAreCode", "<p><b>a</b><code>**x****y**</code></p><pre>  ****\n\n    </pre>",
       "**a**`**x****y**`\n\n```\n  ****\n```\n",
       "<p><strong>a</strong><code>**x****y**</code></p>\n<pre><code>  ****\n</code></pre>\n"},
      {"LinkResolved",
       "<p><a href=\"/s?x=1\">链接</a> <a href=\"javascript:go()\">走</a> <a href=\"#top\">顶</a></p>",
       "[链接](https://mp.weixin.qq.com/s?x=1) 走 顶\n",
       "<p><a href=\"https://mp.weixin.qq.com/s?x=1\">链接</a> 走 顶</p>\n"},
      {"LinkToAnotherSavedArticle",
       "<p><a href=\"https://mp.weixin.qq.com/s?__biz=B&amp;mid=2&amp;idx=1#rd\">另一篇</a></p>",
       "[另一篇](2021-01-01_Other.md)\n", "<p><a href=\"2021-01-01_Other.md\">另一篇</a></p>\n"},
      {"ImageInsideLink",
       "<p><a href=\"https://example.com/a b\"><img data-src=\"https://mmbiz.qpic.cn/ok.png\" "
       "src=\"data:image/gif;base64,R0lG\" alt=\"图 [1]\"></a></p>",
       "[![图 \\[1\\]](assets/ok.png)](https://example.com/a%20b)\n",
       "<p><a href=\"https://example.com/a%20b\"><img src=\"assets/ok.png\" alt=\"图 [1]\" /></a></p>\n"},
      {"FailedImageKeepsItsUrl",
       "<img data-src=\"https://mmbiz.qpic.cn/bad.jpg?a=(1)\"><img src=\"data:image/gif;base64,R0lG\">",
       "![](https://mmbiz.qpic.cn/bad.jpg?a=%281%29)\n",
       "<p><img src=\"https://mmbiz.qpic.cn/bad.jpg?a=%281%29\" alt=\"\" /></p>\n"},
      {"MarkdownLookingTextStaysText",
       "<p>* star</p><p># hash</p><p>1. one</p><p>2) two</p><p>- dash</p><p>+ plus</p><p>&gt; "
       "quote</p><p>---</p><p>===</p>"
       "<p>a_b _c_ [x](y) &lt;b&gt; `t` \\* ~~s~~ &amp;amp; | </p>",
       "\\* star\n\n\\# hash\n\n1\\. one\n\n2\\) two\n\n\\- dash\n\n\\+ plus\n\n\\> "
       "quote\n\n\\---\n\n\\===\n\n"
       "a_b \\_c\\_ \\[x\\](y) \\<b> \\`t\\` \\\\\\* \\~\\~s\\~\\~ \\&amp; |\n",
       "<p>* star</p>\n<p># hash</p>\n<p>1. one</p>\n<p>2) two</p>\n<p>- dash</p>\n<p>+ plus</p>\n<p>&gt; "
       "quote</p>\n"
       "<p>---</p>\n<p>===</p>\n<p>a_b _c_ [x](y) &lt;b&gt; `t` \\* ~~s~~ &amp;amp; |</p>\n"},
      {"NothingHiddenNoScriptNoStyle",
       "<p style=\"display: none\">secret</p><p hidden>hid</p><p>shown<script>x()</script><style>p{}</style>"
       "<noscript>ns</noscript></p>",
       "shown\n", "<p>shown</p>\n"},
      {"ClipsAndVideoWhereTheirPlayersStand",
       "<p>a</p><mpvoice voice_encode_fileid=\"v1\" name=\"x\"><span>player</span></mpvoice><p>b</p>"
       "<iframe class=\"video_iframe\" data-mpvid=\"wxv_1\" data-src=\"https://v.qq.com/x\"></iframe>",
       "a\n\n[音频 1](2021-01-01___T___1.mp3)\n\nb\n\n[视频](2021-01-01___V.mp4)\n\n[音频 "
       "2](2021-01-01___T___2.mp3)\n",
       "", true},
  };
  return kCases;
}

TEST(MarkdownConvertTest, EachRuleGivesItsMarkdown) {
  for (const Case& c : cases()) {
    std::string markdown = markdownOf(c.html, sources(c.media));
    // The Markdown is compared byte for byte, so any change in spacing, escaping or blank lines
    // shows here.
    EXPECT_EQ(markdown, c.markdown) << c.name;
  }
}

// The judge of whether it renders right: a CommonMark renderer's reading,
// where a string comparison would not show that `**粗体：**正文` is no bold.
TEST(MarkdownConvertTest, RendersAsTheReaderSawThePage) {
  // Rendering a trivial input tells whether cmark-gfm can be run at all before any case is
  // compared.
  if (!rendered("x")) GTEST_SKIP() << "cmark-gfm is not installed";
  for (const Case& c : cases()) {
    // Cases with no expected rendering, such as the media case, are checked only by their Markdown
    // in the test above.
    if (c.html_out.empty()) continue;
    // value_or("") makes a failed run show as an empty rendering set against the expected HTML.
    EXPECT_EQ(rendered(markdownOf(c.html, sources(c.media))).value_or(""), c.html_out) << c.name;
  }
  // The fault itself: the delimiters inside the punctuation are no emphasis.
  EXPECT_EQ(rendered("**粗体：**正文\n").value_or(""), "<p>**粗体：**正文</p>\n");
}

// What a reader sees, as the characters that are no white space, those
// shown bold, italic or struck in braces: "中{b:粗}后", "{bi:both}"; an
// image is nothing, a link or code its text. White space is left out: a
// bold or italic space shows nothing, and the writer leaves a space at an
// emphasis's edges outside it.
class Shown {
 public:
  // The label lists the active styles in a fixed order, b then i then s, so bold italic always
  // reads "bi". A change of label closes the open group and opens another, and text with no style
  // stands outside braces.
  void add(std::string_view text, bool bold, bool italic, bool struck) {
    std::string now = std::string(bold ? "b" : "") + (italic ? "i" : "") + (struck ? "s" : "");
    for (size_t at = 0; at < text.size(); ++at) {
      char c = text[at];
      // Multi-byte characters are copied a byte at a time; a group never splits one, because the
      // label stays the same for the whole call.
      if (c == ' ' || c == '\n' || c == '\t') continue;
      // U+00A0 and U+3000, which a page writes as spaces.
      if (text.compare(at, 2, "\xC2\xA0") == 0 || text.compare(at, 3, "\xE3\x80\x80") == 0) {
        // U+00A0 is two bytes and U+3000 three. The loop's own increment passes the last byte, so
        // one or two more are skipped here.
        at += text[at] == '\xC2' ? 1 : 2;
        continue;
      }
      if (now != open_) {
        if (!open_.empty()) out_ += '}';
        if (!now.empty()) out_ += "{" + now + ":";
        open_ = now;
      }
      out_ += c;
    }
  }
  // Closes a still-open group in the returned text only, leaving the state as it was, so add can
  // go on afterwards.
  std::string text() const { return out_ + (open_.empty() ? "" : "}"); }

 private:
  std::string out_;
  // The label of the group now open, empty when the last shown character had no style.
  std::string open_;
};

// What cmark-gfm's HTML shows.
std::string shownInRendering(const std::string& html) {
  Shown shown;
  // These are counters rather than flags, so a strong inside another strong keeps bold until both
  // have closed.
  int bold = 0, italic = 0, struck = 0;
  // The HTML is walked one character at a time, each text byte going to Shown with the styles
  // active where it stands.
  for (size_t at = 0; at < html.size();) {
    if (html[at] == '<') {
      size_t end = html.find('>', at);
      std::string tag = html.substr(at + 1, end - at - 1);
      // A tag is compared whole, so <p>, <br /> and tags with attributes such as an image or a
      // link change no style.
      bold += tag == "strong" ? 1 : tag == "/strong" ? -1 : 0;
      italic += tag == "em" ? 1 : tag == "/em" ? -1 : 0;
      struck += tag == "del" ? 1 : tag == "/del" ? -1 : 0;
      at = end + 1;
      continue;
    }
    std::string text(1, html[at++]);
    if (text == "&") {
      size_t end = html.find(';', at);
      std::string entity = html.substr(at, end - at);
      // Only amp, lt, gt and quot are decoded; any other entity reads as "?".
      text = entity == "amp"    ? "&"
             : entity == "lt"   ? "<"
             : entity == "gt"   ? ">"
             : entity == "quot" ? "\""
                                : "?";
      at = end + 1;
    }
    shown.add(text, bold > 0, italic > 0, struck > 0);
  }
  return shown.text();
}

// What the page shows, by the tags and styles the fragments below use.
void shownInPage(const GumboNode* node, bool bold, bool italic, bool struck, Shown& shown) {
  // Text nodes take the styles inherited down the recursion. An image has no text and so adds
  // nothing, while code text counts like any other text.
  if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE) {
    shown.add(node->v.text.text, bold, italic, struck);
    return;
  }
  if (node->type != GUMBO_NODE_ELEMENT) return;
  std::string tag = gumbo_normalized_tagname(node->v.element.tag);
  bold = bold || tag == "b" || tag == "strong";
  italic = italic || tag == "i" || tag == "em";
  struck = struck || tag == "del" || tag == "s";
  // Styles are found as exact substrings and only in the spellings the fragments use:
  // "font-weight:700" counts, "font-weight: 600" does not. A normal weight or style is checked
  // after bold or italic, so it wins on the same element.
  if (const char* value = attributeOf(node, "style")) {
    std::string style = value;
    if (style.find("font-weight: bold") != std::string::npos ||
        style.find("font-weight:700") != std::string::npos)
      bold = true;
    if (style.find("font-weight: normal") != std::string::npos) bold = false;
    if (style.find("font-style: italic") != std::string::npos) italic = true;
    if (style.find("font-style: normal") != std::string::npos) italic = false;
    if (style.find("line-through") != std::string::npos) struck = true;
  }
  // Children are visited in order, each with this element's styles, so a style ends where its
  // element does.
  const GumboVector& children = node->v.element.children;
  for (unsigned i = 0; i < children.length; ++i)
    shownInPage(static_cast<const GumboNode*>(children.data[i]), bold, italic, struck, shown);
}

std::string shownInPage(const std::string& fragment) {
  // Wrapped in a paragraph the same way expectEmphasisAsShown wraps the case it converts, so both
  // sides read the same page.
  HtmlTree tree("<!DOCTYPE html><body><div id=\"js_content\"><p>" + fragment + "</p></div></body>");
  Shown shown;
  shownInPage(elementById(tree.root(), "js_content"), false, false, false, shown);
  return shown.text();
}

std::string joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out += part;
  return out;
}

// Fragments that put emphasis of every kind, by tag and by style, next to
// whatever may stand beside a delimiter, at either edge, inside and out.
std::vector<std::string> hostileEmphasis() {
  // Each kind is paired with each neighbour in six placements: around and inside both edges, at
  // the inner start, at the inner end, alone between ASCII letters, outside only, and alone
  // between itself.
  const std::vector<std::pair<std::string, std::string>> kinds = {
      {"<strong>", "</strong>"},
      {"<b>", "</b>"},
      {"<span style=\"font-weight: bold\">", "</span>"},
      {"<span style=\"font-weight:700\">", "</span>"},
      {"<em>", "</em>"},
      {"<i>", "</i>"},
      {"<span style=\"font-style: italic\">", "</span>"},
      {"<del>", "</del>"},
      {"<s>", "</s>"},
      {"<span style=\"text-decoration: line-through\">", "</span>"},
  };
  const std::vector<std::string> neighbours = {
      "文", "word", "9",
      // Unicode punctuation of each category, ASCII and not: connector,
      // dash (U+2E3A, U+2014), open, close, initial, final, other.
      "_", "‿", "-", "⸺", "—", "(", "（", "「", ")", "）", "」", "“", "«", "”", "»", "，", "。", "！", "：",
      "#", "*", "\\", "&amp;", "~", "`", "!", "[", "]", "&lt;",
      // Symbols: CommonMark 0.29 reads them as letters, 0.31 as punctuation.
      "+", "＋", "×", "$", "¥", "^", "★", "©", "😀",
      // A space of the page's, another emphasis, and what is no text.
      "\xE3\x80\x80", " ", "<i>斜</i>", "<b>粗</b>", "<del>删</del>", "<a href=\"https://e.com/\">链接</a>",
      "<a href=\"https://e.com/\"><b>“链”</b></a>", "<img data-src=\"https://mmbiz.qpic.cn/ok.png\">",
      "<code>c</code>", "<code>`</code>", "<br>"};
  std::vector<std::string> cases;
  for (const auto& [open, close] : kinds) {
    for (const std::string& n : neighbours) {
      cases.push_back(joined({n, open, n, "粗", n, close, n}));
      cases.push_back(joined({"中", open, n, "粗", close, "后"}));
      cases.push_back(joined({"中", open, "粗", n, close, "后"}));
      cases.push_back(joined({"a", open, n, close, "b"}));
      cases.push_back(joined({n, open, "粗", close, n}));
      cases.push_back(joined({n, open, n, close, n}));
    }
  }
  // Emphases nested, overlapping and next to each other.
  for (const auto& [open1, close1] : kinds) {
    // Every ordered pair of kinds, with four neighbours, appears in five arrangements of nesting
    // and adjacency, including one where the outer element closes before the inner.
    for (const auto& [open2, close2] : kinds) {
      for (const char* n : {"文", "“", "）", "★"}) {
        cases.push_back(joined({"中", open1, n, open2, n, "x", close2, close1, n}));
        cases.push_back(joined({n, open1, "a", close1, open2, n, close2, n}));
        cases.push_back(joined({open1, n, close1, open2, n, close2}));
        cases.push_back(joined({"中", open1, n, "a", open2, "b", n, close1, "c", close2, n}));
        cases.push_back(joined({open1, open2, n, close2, "x", n, close1, "文", open2, n, close2}));
      }
    }
  }
  // Whole lines of it, and emphasis of nothing but punctuation or space.
  for (const char* html : {
           "<b><i>a</i></b><b><i>“b”</i></b>",
           "<b>a<i>“b</i>c”</b>",
           "<i>a<b>“b”</b>c</i>",
           "<i><b>x</b>中<b>文</b>后</i>",
           "<b><i>x</i>中<i>文</i>后</b>",
           "<b><i><del>“x”</del></i></b>中",
           "中<del><i>“x”</i></del>后<b>“y”</b>",
           "中<b>   </b>后",
           "中<b> 文 </b>后",
           "中<del> </del>后",
           "中<b></b>后",
           "中<b>：</b>后",
           "中<b>“”</b>后",
           "中<i>…… ——</i>后",
           "中<b>（</b><b>）</b>后",
           "中<b>“</b>文<b>”</b>后",
           "<b>“</b><i>“</i><del>“</del>",
           "<b><code>x</code>文字</b>",
           "<b>文字<code>x</code></b>后",
           "中<b><code>x</code></b>后",
           "<em><code>x</code></em>",
           "中<em><code>x</code>文</em>后",
           "<b><code>x</code></b><i><code>y</code></i>",
           "<b>粗<span style=\"font-weight: normal\">常</span>粗</b>",
           "<b>“粗<span style=\"font-weight: normal\">”常“</span>粗”</b>",
           "<em>斜<span style=\"font-style: normal\">正</span>斜</em>",
           "a\\<b>b</b>",
           "a<b>\\</b>b",
           "a<b>&amp;</b>b",
           "a<b>b</b>&amp;c",
       })
    cases.emplace_back(html);
  return cases;
}

// The judge of the judgement: what the page shows is read as a reader would.
TEST(MarkdownConvertTest, EmphasisOfThePageIsReadAsShown) {
  // Spaces are dropped and each change of style opens a new group, so the italic a and the italic
  // struck b form two groups.
  EXPECT_EQ(shownInPage("中<b>“引用”</b>后 <i>a <del>b</del></i>"), "中{b:“引用”}后{i:a}{is:b}");
  EXPECT_EQ(
      shownInPage("<b>粗<span style=\"font-weight: normal\">常</span></b><img src=\"x.png\"><code>c</code>"),
      "{b:粗}常c");
  // Entities are decoded and the paragraph's own tags add nothing.
  EXPECT_EQ(shownInRendering("<p><strong>a<em>b</em></strong> <del>&amp;</del>&lt;</p>\n"),
            "{b:a}{bi:b}{s:&}<");
}

// Lines the table above does not think of: emphases of every kind nested
// and overlapping at random over text of every class, the same lines on
// every run.
std::vector<std::string> randomEmphasis() {
  const std::vector<std::pair<std::string, std::string>> kinds = {
      {"<b>", "</b>"},
      {"<i>", "</i>"},
      {"<del>", "</del>"},
      {"<span style=\"font-weight:700\">", "</span>"},
      {"<span style=\"font-style: italic\">", "</span>"},
      {"<span style=\"font-weight: normal\">", "</span>"},
      {"<span style=\"text-decoration: line-through\">", "</span>"},
  };
  const std::vector<std::string> texts = {"文",
                                          "a",
                                          "“",
                                          "”",
                                          "（",
                                          "）",
                                          "，",
                                          "⸺",
                                          "★",
                                          "$",
                                          "_",
                                          "*",
                                          "~",
                                          "\\",
                                          "&amp;",
                                          " ",
                                          "\xE3\x80\x80",
                                          "😀",
                                          "©",
                                          "<code>c</code>",
                                          "<code>`</code>",
                                          "<br>",
                                          "<img data-src=\"https://mmbiz.qpic.cn/ok.png\">",
                                          "<a href=\"https://e.com/\">链</a>"};
  // mt19937's sequence is fixed by the C++ standard, so the 10000 lines are the same with every
  // standard library.
  std::mt19937 random(34);
  std::vector<std::string> cases;
  for (int n = 0; n < 10000; ++n) {
    std::string html;
    std::vector<std::string> open;
    // Each line runs 3 to 22 steps. A step opens a tag (one in four, while fewer than four are
    // open), closes the innermost tag (one in four, when any is open) or adds a text; a step that
    // cannot open or close adds text instead.
    for (size_t length = 3 + random() % 20; length > 0; --length) {
      unsigned what = random() % 4;
      if (what == 0 && open.size() < 4) {
        // A kind is chosen uniformly, and its closing tag is kept so the matching close can be
        // written later.
        const auto& [tag, close] = kinds[random() % kinds.size()];
        html += tag;
        open.push_back(close);
      } else if (what == 1 && !open.empty()) {
        html += open.back();
        open.pop_back();
      } else {
        html += texts[random() % texts.size()];
      }
    }
    // Tags still open are closed innermost first, so every line is well-nested HTML.
    while (!open.empty()) {
      html += open.back();
      open.pop_back();
    }
    cases.push_back(html);
  }
  return cases;
}

// Each case as one paragraph of a body, rendered by cmark-gfm at once (each
// after a line that tells where it begins), and what a reader sees there
// against what the page shows.
void expectEmphasisAsShown(const std::vector<std::string>& cases) {
  std::string all;
  std::vector<std::string> markdowns;
  for (size_t i = 0; i < cases.size(); ++i) {
    // Each case is converted on its own; only the resulting Markdown is joined with the others.
    markdowns.push_back(markdownOf("<p>" + cases[i] + "</p>"));
    // The blank line after each CASE line keeps it a paragraph of its own, and the extra line feed
    // after each case's Markdown parts it from the next marker.
    all += "CASE" + std::to_string(i) + "\n\n" + markdowns.back() + "\n";
  }
  std::string html = rendered(all).value_or("");
  size_t failures = 0;
  size_t begin = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string mark = "<p>CASE" + std::to_string(i) + "</p>\n";
    // Each search starts where the previous case began, so the markers are found in order. An
    // empty rendering fails at the first case and stops the test.
    begin = html.find(mark, begin);
    ASSERT_NE(begin, std::string::npos) << cases[i];
    begin += mark.size();
    size_t end = html.find("<p>CASE" + std::to_string(i + 1) + "</p>\n", begin);
    // The expectation is read from the page, not from the Markdown, so a delimiter shown literally
    // or a lost character counts as a difference.
    std::string expected = shownInPage(cases[i]);
    // The last case has no following marker and runs to the end of the rendering.
    std::string shown = shownInRendering(html.substr(begin, end == std::string::npos ? end : end - begin));
    if (shown != expected) ++failures;
    EXPECT_EQ(shown, expected) << cases[i] << " as " << markdowns[i];
  }
  // The count gives one summary line of how many of all the cases failed.
  EXPECT_EQ(failures, 0u) << "of " << cases.size();
}

// Bold, italics and strike render where the page shows them and nowhere
// else, whatever stands next to the delimiters: links, images, code, any
// Unicode punctuation or symbol, another emphasis; a character of the page
// is never shown as a literal delimiter, nor lost.
TEST(MarkdownConvertTest, EmphasisRendersWhereThePageShowsIt) {
  if (!rendered("x")) GTEST_SKIP() << "cmark-gfm is not installed";
  expectEmphasisAsShown(hostileEmphasis());
}

TEST(MarkdownConvertTest, EmphasisAtRandomRendersWhereThePageShowsIt) {
  if (!rendered("x")) GTEST_SKIP() << "cmark-gfm is not installed";
  expectEmphasisAsShown(randomEmphasis());
}

TEST(MarkdownConvertTest, ImagesAreListedOnceInPageOrder) {
  // The protocol-relative image resolves to https and the image inside the hidden paragraph is
  // left out. /a.png resolves against the base's host, the repeat of b.png is listed once, and the
  // data URL is not listed at all.
  HtmlTree tree(
      "<div id=\"js_content\"><img data-src=\"//mmbiz.qpic.cn/b.png\"><p style=\"display:none\"><img "
      "src=\"https://h/hidden.png\"></p><img src=\"/a.png\"><img "
      "data-src=\"https://mmbiz.qpic.cn/b.png\"><img "
      "src=\"data:image/png;base64,AA\"></div>");
  EXPECT_EQ(bodyImages(elementById(tree.root(), "js_content"), kBase),
            (std::vector<std::string>{"https://mmbiz.qpic.cn/b.png", "https://mp.weixin.qq.com/a.png"}));
}

TEST(MarkdownConvertTest, DeepNestingGivesItsTextWithoutExhaustingTheStack) {
  std::string page = "<div id=\"js_content\">";
  // The elements are never closed; the parser closes them at the end, leaving 400000 nested
  // elements above the text.
  for (int i = 0; i < 200000; ++i) page += "<section><span>";
  page += "底";
  HtmlTree tree(page);
  // The whole Markdown is the innermost text followed by one line feed.
  EXPECT_EQ(bodyMarkdown(elementById(tree.root(), "js_content"), sources()), "底\n");
}

// Each level of a quote or a list is written on every line inside it, so
// past kMaxReadContainers levels the inner ones are read as their blocks:
// 250 quotes make no line of 250 markers, and every line's text is whole.
TEST(MarkdownConvertTest, QuotesNestedDeepStayWithinTheLimitTheirTextWhole) {
  std::string page = "<div id=\"js_content\">";
  // Each quote holds one paragraph and then the next quote, with nothing closed, so q249 sits 250
  // levels deep.
  for (int i = 0; i < 250; ++i) page += "<blockquote><p>q" + std::to_string(i) + "</p>";
  HtmlTree tree(page);
  std::string markdown = bodyMarkdown(elementById(tree.root(), "js_content"), sources());
  // size() - 2 passes over the final line feed, so rfind finds the one ending the line before, and
  // last is the final line.
  std::string last = markdown.substr(markdown.rfind('\n', markdown.size() - 2) + 1);
  std::string markers;
  // The last line carries exactly kMaxReadContainers markers, however deep the quotes go.
  for (int i = 0; i < kMaxReadContainers; ++i) markers += "> ";
  EXPECT_EQ(last, markers + "q249\n");
  std::optional<std::string> shown = rendered(markdown);
  // The marker check above runs without cmark-gfm; only the rendering check is skipped.
  if (!shown) GTEST_SKIP() << "cmark-gfm is not installed: the rendering is not checked";
  // Every fiftieth paragraph must render as a paragraph of its own, so text past the limit still
  // comes out whole.
  for (int i = 0; i < 250; i += 50)
    EXPECT_NE(shown->find("<p>q" + std::to_string(i) + "</p>"), std::string::npos);
}

}  // namespace
}  // namespace wxsave
