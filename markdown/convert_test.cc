#include "markdown/convert.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "html/tree.h"
#include "testing/work_dir.h"

namespace wxsave {
namespace {

const char kBase[] = "https://mp.weixin.qq.com/s?__biz=B&mid=1&idx=1";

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
  HtmlTree tree("<!DOCTYPE html><body><div id=\"js_content\">" + fragment + "</div></body>");
  return bodyMarkdown(elementById(tree.root(), "js_content"), s);
}

// What cmark-gfm (with GFM's tables and strikethrough) makes of `markdown`;
// nothing where it is not installed.
std::optional<std::string> rendered(const std::string& markdown) {
#ifdef _WIN32
  (void)markdown;
  return std::nullopt;
#else
  testing::WorkDir dir;
  std::ofstream(dir.path() / "in.md", std::ios::binary) << markdown;
  FILE* pipe = popen("cmark-gfm -e table -e strikethrough in.md 2>/dev/null", "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (pclose(pipe) != 0) return std::nullopt;
  return out;
#endif
}

struct Case {
  const char* name;
  std::string html;
  std::string markdown;
  std::string html_out;  // what cmark-gfm renders, where that shows the fault better
  bool media = false;    // with the article's clips and video saved
};

// Each rule of the conversion, as a fragment of a body and its Markdown.
const std::vector<Case>& cases() {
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
      {"BoldEndingInCjkPunctuation", "<p><strong>粗体：</strong>正文</p>", "**粗体**：正文\n",
       "<p><strong>粗体</strong>：正文</p>\n"},
      {"BoldInCjkQuotes", "<p>正文<strong>“引用”</strong>后文</p>", "正文“**引用**”后文\n",
       "<p>正文“<strong>引用</strong>”后文</p>\n"},
      {"ItalicAfterCjkComma", "<p>一，<em>（二）</em>三</p>", "一，（*二*）三\n",
       "<p>一，（<em>二</em>）三</p>\n"},
      {"EmphasisOfPunctuationAloneIsNone", "<p>a<strong>：</strong>b</p>", "a：b\n", "<p>a：b</p>\n"},
      {"EmphasisAroundALinkOrCodeBetweenCjkLetters",
       "<p>文<strong><a href=\"https://e.com/\">链接</a></strong>文<b><code>c</code></b>字<em><img "
       "data-src=\"https://mmbiz.qpic.cn/ok.png\"></em>图</p>",
       "文[**链接**](https://e.com/)文`c`字![](assets/ok.png)图\n",
       "<p>文<a href=\"https://e.com/\"><strong>链接</strong></a>文<code>c</code>字<img "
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
    EXPECT_EQ(markdown, c.markdown) << c.name;
  }
}

// The judge of whether it renders right: a CommonMark renderer's reading,
// where a string comparison would not show that `**粗体：**正文` is no bold.
TEST(MarkdownConvertTest, RendersAsTheReaderSawThePage) {
  if (!rendered("x")) GTEST_SKIP() << "cmark-gfm is not installed";
  for (const Case& c : cases()) {
    if (c.html_out.empty()) continue;
    EXPECT_EQ(rendered(markdownOf(c.html, sources(c.media))).value_or(""), c.html_out) << c.name;
  }
  // The fault itself: the delimiters inside the punctuation are no emphasis.
  EXPECT_EQ(rendered("**粗体：**正文\n").value_or(""), "<p>**粗体：**正文</p>\n");
}

// The text of cmark-gfm's HTML with what shows bold, italic or struck in
// braces: "中{b:粗}后", "{bi:both}"; images and links are their text alone.
std::string emphasisShown(const std::string& html) {
  std::string out;
  std::string open;  // the marks of the text being gathered
  bool bold = false, italic = false, struck = false;
  std::string marks;
  auto flush = [&](const std::string& now) {
    if (now == open) return;
    if (!open.empty()) out += '}';
    if (!now.empty()) out += "{" + now + ":";
    open = now;
  };
  for (size_t at = 0; at < html.size();) {
    if (html[at] == '<') {
      size_t end = html.find('>', at);
      std::string tag = html.substr(at + 1, end - at - 1);
      if (tag == "strong") bold = true;
      if (tag == "/strong") bold = false;
      if (tag == "em") italic = true;
      if (tag == "/em") italic = false;
      if (tag == "del") struck = true;
      if (tag == "/del") struck = false;
      at = end + 1;
      continue;
    }
    if (html[at] == '\n') {
      ++at;
      continue;
    }
    std::string now = std::string(bold ? "b" : "") + (italic ? "i" : "") + (struck ? "s" : "");
    flush(now);
    for (auto [entity, text] : {std::pair{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}}) {
      if (html.compare(at, std::string_view(entity).size(), entity) == 0) {
        out += text;
        at += std::string_view(entity).size();
        goto next;
      }
    }
    out += html[at++];
  next:;
  }
  flush("");
  return out;
}

// Bold, italics and strike render where the page shows them and nowhere
// else, whatever stands next to the delimiters: links, images, code, any
// punctuation (moved outside an emphasis at its ends, which no reader
// tells), a weight that a nested style takes back.
TEST(MarkdownConvertTest, EmphasisRendersWhereThePageShowsIt) {
  if (!rendered("x")) GTEST_SKIP() << "cmark-gfm is not installed";
  const std::string a = "<a href=\"https://e.com/\">链接</a>";
  const std::string img = "<img data-src=\"https://mmbiz.qpic.cn/ok.png\">";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"中<strong>" + a + "文字</strong>后", "中{b:链接文字}后"},
      {"中<strong>文字" + a + "</strong>后", "中{b:文字链接}后"},
      {"中<strong>文字" + img + "</strong>后", "中{b:文字}后"},
      {"中<strong>" + img + "文字</strong>后", "中{b:文字}后"},
      {"中<strong>⸺破折号</strong>后", "中⸺{b:破折号}后"},
      {"中<strong>破折号⸻</strong>后", "中{b:破折号}⸻后"},
      {"<strong>" + img + "文字</strong>", "{b:文字}"},
      {"<strong><code>x</code>文字</strong>", "x{b:文字}"},
      {"<strong>文字<code>x</code></strong>后", "{b:文字}x后"},
      {"<strong>粗<span style=\"font-weight: normal\">常</span>粗</strong>", "{b:粗}常{b:粗}"},
      {"<b>a<span style=\"font-weight:400\">b</span>c</b>d", "{b:a}b{b:c}d"},
      {"<em>斜<span style=\"font-style: normal\">正</span>斜</em>", "{i:斜}正{i:斜}"},
      {"中<b>“引用”</b>后", "中“{b:引用}”后"},
      {"中<b>（括号）</b>后", "中（{b:括号}）后"},
      {"中<b>「引」</b>后", "中「{b:引}」后"},
      {"中<b>¿qué?</b>后", "中¿{b:qué}?后"},
      {"中<b>★星</b>后", "中★{b:星}后"},
      {"中<b>$钱</b>后", "中${b:钱}后"},
      {"中<b>文</b><i>字</i>后", "中{b:文}{i:字}后"},
      {"<b>文<i>字</i></b><i>后</i>", "{b:文}{bi:字}{i:后}"},
      {"<b>a</b><del>b</del>", "{b:a}{s:b}"},
      {"<del><b>粗</b>删</del>", "{bs:粗}{s:删}"},
      {"中<b>文</b>" + a + "<b>字</b>后", "中{b:文}链接{b:字}后"},
      {"中<b><i>both</i></b>后", "中{bi:both}后"},
      {"中<b>a</b><b>b</b>后", "中{b:ab}后"},
      {"<b>粗</b>。<b>粗</b>", "{b:粗}。{b:粗}"},
  };
  for (const auto& [html, shown] : cases) {
    std::string markdown = markdownOf("<p>" + html + "</p>");
    EXPECT_EQ(emphasisShown(rendered(markdown).value_or("")), shown) << html << " as " << markdown;
  }
}

TEST(MarkdownConvertTest, ImagesAreListedOnceInPageOrder) {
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
  for (int i = 0; i < 200000; ++i) page += "<section><span>";
  page += "底";
  HtmlTree tree(page);
  EXPECT_EQ(bodyMarkdown(elementById(tree.root(), "js_content"), sources()), "底\n");
}

// Each level of a quote or a list is written on every line inside it, so
// past kMaxReadContainers levels the inner ones are read as their blocks:
// 250 quotes make no line of 250 markers, and every line's text is whole.
TEST(MarkdownConvertTest, QuotesNestedDeepStayWithinTheLimitTheirTextWhole) {
  std::string page = "<div id=\"js_content\">";
  for (int i = 0; i < 250; ++i) page += "<blockquote><p>q" + std::to_string(i) + "</p>";
  HtmlTree tree(page);
  std::string markdown = bodyMarkdown(elementById(tree.root(), "js_content"), sources());
  std::string last = markdown.substr(markdown.rfind('\n', markdown.size() - 2) + 1);
  std::string markers;
  for (int i = 0; i < kMaxReadContainers; ++i) markers += "> ";
  EXPECT_EQ(last, markers + "q249\n");
  std::optional<std::string> shown = rendered(markdown);
  if (!shown) GTEST_SKIP() << "cmark-gfm is not installed: the rendering is not checked";
  for (int i = 0; i < 250; i += 50)
    EXPECT_NE(shown->find("<p>q" + std::to_string(i) + "</p>"), std::string::npos);
}

}  // namespace
}  // namespace wxsave
