#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/tree.h"
#include "reading/body.h"

namespace wxsave {
namespace {

const char kBase[] = "https://mp.weixin.qq.com/s?__biz=B&mid=1&idx=1";

// The model in a line: blocks as P(...), H2(...), Q{...}, L{...|...},
// C[line/line], T{row/row}, R; runs as text with its emphasis marked
// b/i/s before a ':', code `x`, images !(url alt), links [content](url),
// breaks '\'.
std::string shown(const Inlines& content);

std::string shown(const Inline& run) {
  std::string marks;
  if (run.emphasis.bold) marks += 'b';
  if (run.emphasis.italic) marks += 'i';
  if (run.emphasis.struck) marks += 's';
  std::string prefix = marks.empty() ? "" : marks + ":";
  switch (run.kind) {
    case Inline::Kind::text:
      return "\"" + prefix + run.text + "\"";
    case Inline::Kind::code:
      return "`" + prefix + run.text + "`";
    case Inline::Kind::line_break:
      return "\\";
    case Inline::Kind::image:
      return "!(" + run.url + " " + run.text + ")";
    case Inline::Kind::link:
      return "[" + shown(run.content) + "](" + run.url + ")";
    case Inline::Kind::clip:
      return "clip" + std::to_string(run.number) + "(" + run.url + ")";
    case Inline::Kind::video:
      return "video(" + run.url + ")";
  }
  return "?";
}

std::string shown(const Inlines& content) {
  std::string out;
  for (const Inline& run : content)
    if (run.kind != Inline::Kind::text || !run.text.empty()) out += shown(run);
  return out;
}

std::string shown(const std::vector<Block>& blocks) {
  std::string out;
  for (const Block& block : blocks) {
    switch (block.kind) {
      case Block::Kind::paragraph:
        out += "P(" + shown(block.content) + ")";
        break;
      case Block::Kind::heading:
        out += "H" + std::to_string(block.level) + "(" + shown(block.content) + ")";
        break;
      case Block::Kind::quote:
        out += "Q{" + shown(block.blocks) + "}";
        break;
      case Block::Kind::list: {
        out += std::string(block.ordered ? "OL" + std::to_string(block.start) : "UL") + "{";
        for (size_t i = 0; i < block.items.size(); ++i) out += (i > 0 ? "|" : "") + shown(block.items[i]);
        out += "}";
        break;
      }
      case Block::Kind::code: {
        out += "C" + block.language + "[";
        for (size_t i = 0; i < block.lines.size(); ++i) out += (i > 0 ? "/" : "") + block.lines[i];
        out += "]";
        break;
      }
      case Block::Kind::table: {
        out += "T{";
        for (size_t r = 0; r < block.rows.size(); ++r) {
          if (r > 0) out += "/";
          for (const Cell& cell : block.rows[r]) {
            out += cell.header ? "<th" : "<td";
            if (cell.colspan != 1) out += " c" + std::to_string(cell.colspan);
            if (cell.rowspan != 1) out += " r" + std::to_string(cell.rowspan);
            out += ">" + shown(cell.content);
          }
        }
        out += "}";
        break;
      }
      case Block::Kind::rule:
        out += "R";
        break;
    }
  }
  return out;
}

ArticleBody read(const std::string& fragment, const BodySources& sources) {
  HtmlTree tree("<!DOCTYPE html><body><div id=\"js_content\">" + fragment + "</div></body>");
  return readBody(elementById(tree.root(), "js_content"), sources);
}

struct Case {
  const char* name;
  std::string html;
  std::string model;
};

// What a reader sees, decided once for every writer.
TEST(ReadBodyTest, EachRuleGivesItsModel) {
  BodySources sources;
  sources.base = kBase;
  const std::vector<Case> cases = {
      {"SectionsFlattenIntoParagraphs", "<section><span>一</span><span>段</span></section>a<p>b<br>c</p>",
       "P(\"一\"\"段\")P(\"a\")P(\"b\"\\\"c\")"},
      {"NothingHiddenNoScript",
       "<p style=\"display:none\">x</p><p hidden>y</p><p>z<script>s()</script><svg><text>t</text></svg></p>",
       "P(\"z\")"},
      {"EmphasisByTagAndStyleInherited",
       "<p><b>x<span style=\"font-style:italic\">y</span></b><span style=\"text-decoration: "
       "line-through\">z</span></p>",
       "P(\"b:x\"\"bi:y\"\"s:z\")"},
      {"LinksAndImagesResolved",
       "<a href=\"/s?x=1\"><section>l</section><img data-src=\"//mmbiz.qpic.cn/a.png\" src=\"data:,\" "
       "alt=\"a  "
       "b\"></a><a href=\"#top\">t</a><a href=\" MAILTO:x@y \">m</a>",
       "P([\" \"\"l\"\" \"!(https://mmbiz.qpic.cn/a.png a "
       "b)](https://mp.weixin.qq.com/s?x=1)\"t\"[\"m\"](MAILTO:x@y))"},
      {"PlatformCodeSnippetWithoutLineNumbers",
       "<section><ul class=\"code-snippet__line-index\"><li></li></ul><pre "
       "data-lang=\"js\"><code><span>a</span>"
       "</code><code><span><br></span></code><code>b</code></pre></section>",
       "Cjs[a//b]"},
      {"ListsQuotesRules", "<ol start=\"3\"><li>x<ul><li>y</li></ul></li></ol><blockquote>q</blockquote><hr>",
       "OL3{P(\"x\")UL{P(\"y\")}}Q{P(\"q\")}R"},
      {"TableCellsOnOneLine",
       "<table><tr><th colspan=\"2\"><p>a</p><p>b</p></th></tr><tr><td>1<br>2</td><td "
       "style=\"display:none\">h</td></tr></table>",
       "T{<th c2>\" \"\"a\"\" \"\" \"\"b\"\" \"/<td>\"1\"\" \"\"2\"}"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(read(c.html, sources).blocks), c.model) << c.name;
}

TEST(ReadBodyTest, MediaWhereTheirPlayersStandTheOthersAtTheEnd) {
  BodySources sources;
  sources.base = kBase;
  sources.clips = {{"v1", "a.mp3"}};
  sources.video = SavedVideo{"wxv_1", "v.mp4"};
  EXPECT_EQ(shown(read("<p>a</p><mpvoice voice_encode_fileid=\"v1\"><span>player</span></mpvoice><iframe "
                       "class=\"video_iframe\" data-src=\"https://v.qq.com/x?vid=wxv_1\"></iframe>",
                       sources)
                      .blocks),
            "P(\"a\")P(clip1(a.mp3))P(video(v.mp4))");
  sources.clips = {{"v1", "a.mp3"}, {"v2", "b.mp3"}};
  EXPECT_EQ(shown(read("<p>x</p><mpvoice voice_encode_fileid=\"v2\"></mpvoice>", sources).blocks),
            "P(\"x\")P(clip2(b.mp3))P(clip1(a.mp3))P(video(v.mp4))");
}

}  // namespace
}  // namespace wxsave
