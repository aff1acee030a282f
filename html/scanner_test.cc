#include "html/scanner.h"

#include <gtest/gtest.h>

namespace wxsave {
namespace {

// The tags of `text` as "<name a=value b=value>" and "</name>", values as
// written; a raw-text element's text follows as "[text]".
std::string tags(const std::string& text) {
  std::string out;
  scanHtml(text, [&](const HtmlTag& tag) {
    if (tag.kind == HtmlTag::Kind::doctype) {
      out += "<!doctype>";
      return;
    }
    out += tag.kind == HtmlTag::Kind::end ? "</" + tag.name : "<" + tag.name;
    for (const HtmlAttribute& a : tag.attributes)
      out += " " + a.name + "=" + text.substr(a.begin, a.end - a.begin);
    out += tag.self_closing ? "/>" : ">";
    if (tag.text_end != tag.end) out += "[" + text.substr(tag.end, tag.text_end - tag.end) + "]";
  });
  return out;
}

TEST(HtmlScannerTest, ReadsTagsAsTheTokenizerDoes) {
  const std::pair<std::string, std::string> cases[] = {
      {"<img src=\"a\" alt='b c' data-x=d>", "<img src=a alt=b c data-x=d>"},
      {"<IMG\nSRC = a\n/>", "<img src=a/>"},
      {"<img src=a src=b>", "<img src=a>"},  // the first of a name counts
      {"<p a=\"x\"b=y>", "<p a=x b=y>"},     // no space needed after a quoted value
      {"<p =a>", "<p =a=>"},                 // a name may begin with '='
      {"<p a=b/c/>", "<p a=b/c/>"},          // '/' belongs to an unquoted value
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
