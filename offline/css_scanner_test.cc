#include "offline/css_scanner.h"

#include <gtest/gtest.h>

namespace wxsave {
namespace {

using Kind = CssReference::Kind;

// "url:URL@[TEXT]" or "import:URL@[TEXT]" for each reference, TEXT what it covers.
std::string references(const std::string& css, bool declarations = false) {
  std::string out;
  for (const CssReference& ref : findCssReferences(css, declarations))
    out += std::string(ref.kind == Kind::url ? "url:" : "import:") + ref.url + "@[" +
           css.substr(ref.begin, ref.end - ref.begin) + "] ";
  return out;
}

TEST(CssScannerTest, FindsUrlsAndImportsByTheTokenizerRules) {
  const std::pair<std::string, std::string> cases[] = {
      {"a{background:url(x.png)}", "url:x.png@[url(x.png)] "},
      {"a{background:URL( \"x y.png\" ) no-repeat}", "url:x y.png@[URL( \"x y.png\" )] "},
      {"a{b:url('x\\'y')}", "url:x'y@[url('x\\'y')] "},
      {"a{b:url(  x.png  )}", "url:x.png@[url(  x.png  )] "},
      {"a{b:url(x\\29 y.png)}", "url:x)y.png@[url(x\\29 y.png)] "},
      {"a{b:u\\72l(x.png)}", "url:x.png@[u\\72l(x.png)] "},
      {"a{b:url(x\\\"y)}", "url:x\"y@[url(x\\\"y)] "},
      {"a{b:url(/*x*/y.png)}", "url:/*x*/y.png@[url(/*x*/y.png)] "},
      // Not URLs.
      {"/* url(a.png) */ a{content:'url(b.png)'; c: \"url(c.png)\"}", ""},
      {"a{b:myurl(x.png); c:-url(y.png); d:#url(z); e:3url(w)}", ""},
      {"a{b:url(x y.png)} c{d:url(x\"y)} e{f:url(x(y))} g{h:url(ok.png)}", "url:ok.png@[url(ok.png)] "},
      {"a{b:url()} c{d:url(\"\")}", ""},
      {"a{b:url(\"x\" y)}", ""},
      // @import: a string or url(), at the top level only.
      {"@import \"a.css\";\n@import url(b.css) screen;\n@IMPORT url(\"c.css\");",
       "import:a.css@[\"a.css\"] import:b.css@[url(b.css)] import:c.css@[url(\"c.css\")] "},
      {"@import /* c */ 'a.css';", "import:a.css@['a.css'] "},
      {"@media print{@import 'a.css';}", ""},
      // Only before every other rule but @charset and @layer statements.
      {"@charset \"utf-8\"; @layer a, b; @import 'a.css'; p{} @import 'b.css'; @import url(c.css);",
       "import:a.css@['a.css'] "},
      {"@font-face{src:url(f.woff2)} @import 'a.css';", "url:f.woff2@[url(f.woff2)] "},
      {"@namespace svg \"http://www.w3.org/2000/svg\"; @import 'a.css';", ""},
      {"@importx 'a.css'; @font-face{src:url(f.woff2) format('woff2')}", "url:f.woff2@[url(f.woff2)] "},
      {"<!-- a{b:url(x)} -->", "url:x@[url(x)] "},
      // The text ending inside one.
      {"a{b:url(x.png", "url:x.png@[url(x.png] "},
      {"a{b:url('x.png", ""},
  };
  for (const auto& [css, expected] : cases) EXPECT_EQ(references(css), expected) << css;
  EXPECT_EQ(references("@import 'a.css'; background:url(b)", true), "url:b@[url(b)] ");
}

TEST(CssScannerTest, AnImportIsItsWholeRule) {
  const std::pair<std::string, std::string> cases[] = {
      {"@import url(a.css) layer(x) supports(display: grid) screen and (min-width: 1px) ;p{}",
       "[@import url(a.css) layer(x) supports(display: grid) screen and (min-width: 1px) ;] "
       "layer(x) supports(display: grid) screen and (min-width: 1px)"},
      {"@import 'a.css'", "[@import 'a.css'] "},
      {"@import 'a;b.css' print /* ; */ ;", "[@import 'a;b.css' print /* ; */ ;] print /* ; */"},
      {"@import 'a.css' print {p{}}", ""},  // a block: no @import a browser keeps
      // What follows the URL up to the ';' is the rule's own, "@import" words
      // included: one rule, its text read once however many there are.
      {"@import 'a.css' @import 'b.css' @import 'c.css';p{}",
       "[@import 'a.css' @import 'b.css' @import 'c.css';] @import 'b.css' @import 'c.css'"},
  };
  for (const auto& [css, expected] : cases) {
    std::string found;
    for (const CssReference& ref : findCssReferences(css))
      found += "[" + css.substr(ref.rule_begin, ref.rule_end - ref.rule_begin) + "] " + ref.condition;
    EXPECT_EQ(found, expected) << css;
  }
}

TEST(CssScannerTest, StylesheetTextDropsTheMarkAndTheCharsetRule) {
  const struct {
    std::string bytes;
    std::optional<std::string> charset;
    std::string text;
  } cases[] = {
      {"\xEF\xBB\xBF"
       "a{}",
       std::nullopt, "a{}"},
      {"\xEF\xBB\xBF@charset \"gbk\";a{content:'\xE6\x98\xA5'}", std::nullopt, "a{content:'\xE6\x98\xA5'}"},
      {"@charset \"gbk\";a{content:'\xB4\xBA'}", std::nullopt, "a{content:'\xE6\x98\xA5'}"},
      {"a{content:'\xB4\xBA'}", "gbk", "a{content:'\xE6\x98\xA5'}"},
      {"@charset \"utf-8\";a{content:'\xB4\xBA'}", "gbk", "a{content:'\xE6\x98\xA5'}"},
      {std::string("\xFF\xFE"
                   "a\0{\0}\0",
                   8),
       "gbk", "a{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(stylesheetText(c.bytes, c.charset), c.text) << c.bytes;
}

TEST(CssScannerTest, CssStringReadsBack) {
  for (std::string text : {"https://a/b\"c\\d", "x\ny</style>"}) {
    std::string css = "a{b:url(" + cssString(text) + ")}";
    std::vector<CssReference> found = findCssReferences(css);
    ASSERT_EQ(found.size(), 1u) << css;
    EXPECT_EQ(found[0].url, text);
    EXPECT_EQ(css.find("</"), std::string::npos);
  }
}

}  // namespace
}  // namespace wxsave
