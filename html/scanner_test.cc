#include "html/scanner.h"

#include <gtest/gtest.h>

namespace wxsave {
namespace {

// The tags of `text` as "<name a=value b=value>" and "</name>", values as
// written, the repeats kept after them in parentheses; a raw-text element's
// text follows as "[text]". With
// `mark_foreign`, a start tag inside svg or MathML shows as "<name*...>".
std::string tags(const std::string& text, bool mark_foreign = false) {
  std::string out;
  scanHtml(text, [&](const HtmlTag& tag) {
    if (tag.kind == HtmlTag::Kind::doctype) {
      out += "<!doctype>";
      return;
    }
    out += tag.kind == HtmlTag::Kind::end ? "</" + tag.name : "<" + tag.name;
    if (mark_foreign && tag.kind == HtmlTag::Kind::start && tag.foreign) out += "*";
    for (const HtmlAttribute& a : tag.attributes)
      out += " " + a.name + "=" + text.substr(a.begin, a.end - a.begin);
    for (const HtmlAttribute& a : tag.repeated)
      out += std::string(&a == &tag.repeated.front() ? " (" : " ") + a.name + "=" +
             text.substr(a.begin, a.end - a.begin) + (&a == &tag.repeated.back() ? ")" : "");
    out += tag.self_closing ? "/>" : ">";
    if (tag.text_end != tag.end) out += "[" + text.substr(tag.end, tag.text_end - tag.end) + "]";
  });
  return out;
}

TEST(HtmlScannerTest, ReadsTagsAsTheTokenizerDoes) {
  const std::pair<std::string, std::string> cases[] = {
      {"<img src=\"a\" alt='b c' data-x=d>", "<img src=a alt=b c data-x=d>"},
      {"<IMG\nSRC = a\n/>", "<img src=a/>"},
      {"<img src=a src=b>", "<img src=a (src=b)>"},  // the first of a name counts
      // and the last of its repeats, which the look for a charset takes.
      {"<p a=1 b=2 a=3 b=4 a=5>", "<p a=1 b=2 (a=5 b=4)>"},
      {"<p a=\"x\"b=y>", "<p a=x b=y>"},  // no space needed after a quoted value
      {"<p =a>", "<p =a=>"},              // a name may begin with '='
      {"<p a=b/c/>", "<p a=b/c/>"},       // '/' belongs to an unquoted value
      {"<p a=>", "<p a=>"},
      {"</div foo=bar >", "</div foo=bar>"},
      {"a < b <3 </> <1>", ""},
      // Comments, "<!-->" and "<!--->" complete ones among them.
      {"<!-- <img src=a> --><img src=b>", "<img src=b>"},
      {"<!--><img src=a>", "<img src=a>"},
      {"<!---><img src=a>", "<img src=a>"},
      {"<!-- a --!><img src=a>", "<img src=a>"},
      {"<!----><img src=a>", "<img src=a>"},
      {"<!-- <img src=a> -- ><img src=b>", ""},  // no end: the rest is comment
      // Bogus comments and the doctype.
      {"<!DOCTYPE html><?xml x=\"<img src=a>\"?><![CDATA[<img src=b>]]><img src=c>", "<!doctype><img src=c>"},
      {"</3 <img src=a>><img src=b>", "<img src=b>"},
      // Raw text and RCDATA.
      {"<script>var s = '<img src=a>';</script ><img src=b>",
       "<script>[var s = '<img src=a>';]</script><img src=b>"},
      {"<SCRIPT>'</scripts>'</Script><p>", "<script>['</scripts>']</script><p>"},
      {"<style>a::after{content:'<img src=a>'}</style>", "<style>[a::after{content:'<img src=a>'}]</style>"},
      {"<noscript><img src=a></noscript><img src=b>", "<noscript>[<img src=a>]</noscript><img src=b>"},
      {"<textarea><img src=a></textarea>", "<textarea>[<img src=a>]</textarea>"},
      {"<title><img src=a></title>", "<title>[<img src=a>]</title>"},
      {"<xmp><img src=a></xmp><iframe><img src=b></iframe>",
       "<xmp>[<img src=a>]</xmp><iframe>[<img src=b>]</iframe>"},
      {"<noembed><b></noembed><noframes><b></noframes>",
       "<noembed>[<b>]</noembed><noframes>[<b>]</noframes>"},
      {"<plaintext></plaintext><img src=a>", "<plaintext>[</plaintext><img src=a>]"},
      {"<style><img src=a>", "<style>[<img src=a>]"},
      // Script text escaped by "<!--", where a nested "<script" keeps "</script" from ending it.
      {"<script><!-- <script> </script> --></script><p>",
       "<script>[<!-- <script> </script> -->]</script><p>"},
      {"<script><!-- x </script><p>", "<script>[<!-- x ]</script><p>"},
      {"<script><!--></script><p>", "<script>[<!-->]</script><p>"},
      // A tag the text ends inside is none, nor anything after it.
      {"<img src=\"a", ""},
      {"<p><img src=a", "<p>"},
      {"<p><img src=a ", "<p>"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(tags(text), expected) << text;
}

// Inside <svg> and <math> a browser reads <style>, <script>, <title> and the
// like as markup, not raw text, until an integration point (foreignObject,
// mi, annotation-xml as HTML...) or a tag that breaks out of foreign content
// brings the HTML rules back. A stylesheet written where the scanner guessed
// raw text would become markup in the browser.
TEST(HtmlScannerTest, RawTextRulesFollowTheNamespace) {
  const std::pair<std::string, std::string> cases[] = {
      {"<svg><style><x>y</x></style></svg><style><b></style>",
       "<svg*><style*><x*></x></style></svg><style>[<b>]</style>"},
      {"<svg><style>p{}<img src=a></style>", "<svg*><style*><img src=a></style>"},
      {"<svg><script><img src=a></script></svg>", "<svg*><script*><img src=a></script></svg>"},
      {"<math><style><i></style></math><title><i></title>",
       "<math*><style*><i></style></math><title>[<i>]</title>"},
      {"<svg><title><b></title><textarea><x></textarea></svg>",
       "<svg*><title*><b*></title><textarea*><x*></textarea></svg>"},
      // Integration points: the HTML rules inside, the foreign ones again after.
      {"<svg><foreignObject><style><b></style></foreignObject><style><x></style></svg>",
       "<svg*><foreignobject*><style*>[<b>]</style></foreignobject><style*><x*></style></svg>"},
      {"<math><mi><style><b></style></mi><mglyph><style><x></style>",
       "<math*><mi*><style*>[<b>]</style></mi><mglyph*><style*><x*></style>"},
      {"<math><annotation-xml encoding=Text/HTML><style><b></style>",
       "<math*><annotation-xml* encoding=Text/HTML><style*>[<b>]</style>"},
      {"<math><annotation-xml><style><x></style>", "<math*><annotation-xml*><style*><x*></style>"},
      // An <svg> inside <math> is a MathML element: its foreignObject is none.
      {"<math><svg><foreignObject><style><x></style>", "<math*><svg*><foreignobject*><style*><x*></style>"},
      {"<math><annotation-xml><svg><foreignObject><style><b></style>",
       "<math*><annotation-xml*><svg*><foreignobject*><style*>[<b>]</style>"},
      // Tags that break out, and self-closing roots.
      {"<svg><p><style><b></style>", "<svg*><p><style>[<b>]</style>"},
      {"<svg><g><font color=red><style><b></style>", "<svg*><g*><font color=red><style>[<b>]</style>"},
      {"<svg><font><style><x></style>", "<svg*><font*><style*><x*></style>"},
      {"<svg><g></p><style><b></style>", "<svg*><g*></p><style>[<b>]</style>"},
      {"<svg/><style><b></style><math/><style><i></style>",
       "<svg*/><style>[<b>]</style><math*/><style>[<i>]</style>"},
      {"<svg><g/><rect></rect></svg><style><b></style>",
       "<svg*><g*/><rect*></rect></svg><style>[<b>]</style>"},
      // A CDATA section is text in foreign content, a bogus comment outside.
      {"<svg><![CDATA[ > </svg> ]]><style><x></style>", "<svg*><style*><x*></style>"},
      {"<![CDATA[ > <b>]]><style><i></style>", "<b><style>[<i>]</style>"},
      // An end tag goes no further back than an integration point, past
      // which HTML elements the scanner does not follow may stand.
      {"<math><mi><div><svg></math><style><x></style>",
       "<math*><mi*><div*><svg*></math><style*><x*></style>"},
      {"<svg><foreignObject><div></svg></div></foreignObject><style><x></style>",
       "<svg*><foreignobject*><div*></svg></div></foreignobject><style*><x*></style>"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(tags(text, true), expected) << text;
}

TEST(HtmlScannerTest, GivesTheValueWithItsQuotesAndTheElementEnd) {
  std::string text = "<p a='x' b=y c><iframe src=v></iframe >after";
  std::vector<HtmlTag> found;
  scanHtml(text, [&](const HtmlTag& tag) { found.push_back(tag); });
  ASSERT_EQ(found.size(), 3u);
  const HtmlAttribute& a = found[0].attributes[0];
  EXPECT_EQ(text.substr(a.outer_begin, a.outer_end - a.outer_begin), "'x'");
  const HtmlAttribute& b = found[0].attributes[1];
  EXPECT_EQ(text.substr(b.outer_begin, b.outer_end - b.outer_begin), "y");
  EXPECT_EQ(found[0].attributes[2].begin, found[0].attributes[2].end);
  EXPECT_EQ(text.substr(found[1].element_end), "after");
  EXPECT_EQ(text.substr(found[1].begin, found[1].element_end - found[1].begin), "<iframe src=v></iframe >");
}

}  // namespace
}  // namespace wxsave
