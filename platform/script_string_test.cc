/*
 * Checks the script-string reader against what a JavaScript engine makes of each literal. The
 * parameterized cases all go through scriptValue from offset 0: a good case checks the decoded
 * value and, through `end`, the text left after it, while an error case checks only that a reason
 * is set and the value is cleared. The fixed tests then read named members and numbers from a
 * small page, guard the one-pass rule on a page of broken strings, and undo doubled HTML
 * references.
 */
#include "platform/script_string.h"

#include <gtest/gtest.h>

#include <string>

namespace wxsave {
namespace {

// One decoding case; `name` becomes the gtest case name, so it holds only letters, digits and '_'.
struct DecoderCase {
  std::string name;
  std::string text;       // from the opening quote (or JsDecode) on
  std::string value;      // what the script sees; empty with an error
  // Left empty, the value must end exactly where the text ends.
  std::string rest = "";  // what follows the value's end
  bool error = false;     // a string the engine refuses
};

class ScriptStringTest : public ::testing::TestWithParam<DecoderCase> {};

TEST_P(ScriptStringTest, DecodesAsJavaScriptDoes) {
  const DecoderCase& c = GetParam();
  std::optional<ScriptString> read = scriptValue(c.text, 0);
  // Every case's text begins with a quote or a JsDecode/htmlDecode call, so a value always comes
  // back, and a refusal travels inside it as `error`.
  ASSERT_TRUE(read.has_value());
  if (c.error) {
    EXPECT_FALSE(read->error.empty());
    EXPECT_EQ(read->value, "");
    return;
  }
  EXPECT_EQ(read->error, "");
  EXPECT_EQ(read->value, c.value);
  // For "other_quote_inside", `end` is 5, just past the closing '"', which leaves " + 'c'" unread.
  EXPECT_EQ(c.text.substr(read->end), c.rest);
}

// Worked cases: "octal" reads \101 as 1*64+0*8+1 = 65, 'A', and \60 as 48, '0'; in "bad_utf8",
// \xFF is no lead byte (one U+FFFD, skip 1), and \xE4\xB8 meets 'z' where a third byte belongs
// (skip 2, one more U+FFFD), so two replacements in all.
INSTANTIATE_TEST_SUITE_P(
    Escapes, ScriptStringTest,
    ::testing::Values(DecoderCase{"plain", "'中文 text'", "中文 text"},
                      DecoderCase{"double_quotes", "\"it's\"", "it's"},
                      DecoderCase{"hex", "'\\x3cp\\x3eA\\x0a\\x26amp;'", "<p>A\n&amp;"},
                      // \xHH is a code point, as in JavaScript: never a byte of UTF-8.
                      DecoderCase{"hex_high", "'\\xe4\\xA9'", "\xC3\xA4\xC2\xA9"},
                      DecoderCase{"unicode", "'\\u4e2d\\u6587'", "中文"},
                      DecoderCase{"braced", "'\\u{1F600}\\u{41}'",
                                  "\xF0\x9F\x98\x80"
                                  "A"},
                      DecoderCase{"surrogate_pair", "'\\uD83D\\uDE00 pair'", "\xF0\x9F\x98\x80 pair"},
                      // JavaScript strings are of UTF-16 units, however each is written.
                      DecoderCase{"surrogate_pair_braced", "'\\uD83D\\u{DE00}\\u{D83D}\\u{DE00}'",
                                  "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
                      DecoderCase{"lone_high", "'\\uD83D pair'", "\xEF\xBF\xBD pair"},
                      DecoderCase{"lone_low", "'\\uDE00\\uD83D'", "\xEF\xBF\xBD\xEF\xBF\xBD"},
                      DecoderCase{"high_then_no_low", "'\\uD83D\\u0041'",
                                  "\xEF\xBF\xBD"
                                  "A"},
                      DecoderCase{"nul", "'a\\0b\\x00'",
                                  "a\xEF\xBF\xBD"
                                  "b\xEF\xBF\xBD"},
                      DecoderCase{"octal", "'\\101\\60'", "A0"},
                      DecoderCase{"quotes_and_backslashes", "'O\\'Brien \\\"q\\\" \\\\n'",
                                  "O'Brien \"q\" \\n"},
                      DecoderCase{"other_quote_inside", "\"a'b\" + 'c'", "a'b", " + 'c'"},
                      DecoderCase{"letters", "'\\n\\t\\r\\b\\f\\v\\q\\中'", "\n\t\r\b\f\vq中"},
                      DecoderCase{"continued_line", "'a\\\nb\\\r\nc'", "abc"},
                      DecoderCase{"js_decode", "JsDecode('\\x3cb\\x3e') ,", "<b>", " ,"},
                      DecoderCase{"js_decode_spaces", "JsDecode( \"x\" )", "x"},
                      DecoderCase{"html_decode", "htmlDecode(\"\\uD83D\\uDE00\")", "\xF0\x9F\x98\x80"},
                      DecoderCase{"bad_utf8", "'a\xFF\xE4\xB8z'", "a\xEF\xBF\xBD\xEF\xBF\xBDz"},
                      DecoderCase{"unicode_separator",
                                  "'a\xE2\x80\xA8"
                                  "b'",
                                  "a\xE2\x80\xA8"
                                  "b"},
                      // Cut short: the engine refuses the whole string.
                      DecoderCase{"unterminated", "'no end", "", "", true},
                      DecoderCase{"line_end_inside", "'a\nb'", "", "", true},
                      DecoderCase{"backslash_at_end", "'a\\", "", "", true},
                      DecoderCase{"hex_cut_short", "'\\x4'", "", "", true},
                      DecoderCase{"hex_not_hex", "'\\x4g'", "", "", true},
                      DecoderCase{"unicode_cut_short", "'\\u12'", "", "", true},
                      DecoderCase{"unicode_at_end", "'\\u12", "", "", true},
                      DecoderCase{"braced_open", "'\\u{41'", "", "", true},
                      DecoderCase{"braced_too_large", "'\\u{110000}'", "", "", true}),
    [](const ::testing::TestParamInfo<DecoderCase>& info) { return info.param.name; });

TEST(ScriptMemberTest, FindsTheNamedString) {
  const std::string page =
      "var subtitle = 'no';\nwindow.cgiDataNew = {\n  title: JsDecode('T\\x26amp;1'),\n"
      "  \"nick_name\": \"N\",\n  item_show_type: '10' * 1,\n  create_time: 1712345678,\n"
      "  content: x, content_noencode: JsDecode('a\\x0ab'),\n};";
  EXPECT_EQ(scriptMember(page, "title")->value, "T&amp;1");  // "subtitle" is another name
  EXPECT_EQ(scriptMember(page, "nick_name")->value, "N");
  EXPECT_EQ(scriptMember(page, "content_noencode")->value, "a\nb");
  // "content: x" gives no string, and the later "content_noencode" is rejected because '_' follows
  // the name, so nothing is found.
  EXPECT_FALSE(scriptMember(page, "content"));  // given no string
  // '10' is a string of digits, so it counts, and the " * 1" after it is never read.
  EXPECT_EQ(scriptNumber(page, "item_show_type"), 10);
  EXPECT_EQ(scriptNumber(page, "create_time"), 1712345678);
  // The title's value "T&amp;1" holds non-digits, and "subtitle" is another name, so no number is
  // found.
  EXPECT_FALSE(scriptNumber(page, "title"));
  EXPECT_FALSE(scriptMember(page, "missing"));
  // "==" is a comparison, not an assignment, so `a` is given no value.
  EXPECT_FALSE(scriptMember("a == 'x'", "a"));
}

TEST(ScriptMemberTest, TheFirstStringCountsEvenWhenBroken) {
  // Many broken strings read once each would be quadratic: the first ends it.
  std::string page;
  for (int i = 0; i < 20000; ++i) page += "x: '\\u";
  std::optional<ScriptString> read = scriptMember(page, "x");
  ASSERT_TRUE(read);
  // The refused first string is still the result: the search stops there instead of trying the
  // 19,999 after it.
  EXPECT_NE(read->error, "");
}

TEST(UndoubledReferencesTest, UndoesOneLevel) {
  // In "&amp;amp;lt;" only the first "&amp;" comes before a reference ("amp;"), so a single level
  // comes off, which gives "&amp;lt;".
  EXPECT_EQ(undoubledReferences("a &amp;lt;b&amp;gt; &amp;#39; &amp;#x27; &amp; c &amp;amp;lt;"),
            "a &lt;b&gt; &#39; &#x27; &amp; c &amp;lt;");
  EXPECT_EQ(undoubledReferences("&amp;"), "&amp;");
  // A ';' with no name or number before it is no reference, so the "&amp;" stays.
  EXPECT_EQ(undoubledReferences("&amp;;"), "&amp;;");
  // "nbsp" reaches the end of the text without a ';', so it is no reference either.
  EXPECT_EQ(undoubledReferences("x&amp;nbsp"), "x&amp;nbsp");
}

}  // namespace
}  // namespace wxsave
