/*
 * Checks decodeHtmlReferences against pairs of input and expected output, run as one parameterized
 * test over three suites: named references, legacy names written without a semicolon, and numeric
 * references. Each Case goes through the decoder, and the whole UTF-8 result must equal its
 * expected string.
 */
#include "html/references.h"

#include <gtest/gtest.h>

namespace wxsave {
namespace {

struct Case {
  std::string text;
  std::string decoded;
};

class HtmlReferencesTest : public ::testing::TestWithParam<Case> {};

// Compares whole strings, so text around or between references that is not decoded must come back
// unchanged.
TEST_P(HtmlReferencesTest, Decodes) { EXPECT_EQ(decodeHtmlReferences(GetParam().text), GetParam().decoded); }

// Names match by case: "&AMP;" decodes but "&Amp;" stays as written. In "&&amp;" the lone '&' is
// kept and the reference after it still decodes.
INSTANTIATE_TEST_SUITE_P(Named, HtmlReferencesTest,
                         ::testing::Values(Case{"https://mp.weixin.qq.com/s?__biz=MzA&amp;mid=1&amp;idx=2",
                                                "https://mp.weixin.qq.com/s?__biz=MzA&mid=1&idx=2"},
                                           Case{"&lt;&gt;&quot;&apos;", "<>\"'"},
                                           Case{"&AMP;&Amp;", "&&Amp;"},
                                           Case{"&CounterClockwiseContourIntegral;", "\u2233"},
                                           Case{"&NotEqualTilde;", "\u2242\u0338"},  // two code points
                                           Case{"&unknown;", "&unknown;"}, Case{"&;", "&;"}, Case{"&", "&"},
                                           Case{"a & b", "a & b"}, Case{"&&amp;", "&&"}));

// "&notin;" gives U+2209, not "&not" decoded with "in;" left after it, because the longest name
// wins.
INSTANTIATE_TEST_SUITE_P(LegacyWithoutSemicolon, HtmlReferencesTest,
                         ::testing::Values(Case{"&copy 2021", "\u00A9 2021"}, Case{"&copy", "\u00A9"},
                                           Case{"&notin;", "\u2209"},  // the longest name wins
                                           Case{"a&lt-b&gt_&amp;", "a<-b>_&"}, Case{"&copy;=", "\u00A9="},
                                           // Followed by '=' or a letter or digit, as in a query
                                           // string, it stays as written.
                                           Case{"s?a=1&timestamp=2&amp=3", "s?a=1&timestamp=2&amp=3"},
                                           Case{"&notit;", "&notit;"}, Case{"&frac12x", "&frac12x"},
                                           Case{"&para9", "&para9"}, Case{"&copy=", "&copy="},
                                           // Names that need their semicolon stay as they are without it.
                                           Case{"&hellip", "&hellip"}, Case{"&alpha", "&alpha"}));

// "&#x80;" maps through the table to U+20AC, while "&#x81;" keeps U+0081. "&#;" has no digits and
// stays as written.
INSTANTIATE_TEST_SUITE_P(
    Numeric, HtmlReferencesTest,
    ::testing::Values(Case{"&#38;&#x26;&#X26;", "&&&"}, Case{"&#26085;&#x65E5;", "\u65E5\u65E5"},
                      Case{"&#128512;", "\U0001F600"}, Case{"&#65", "A"}, Case{"&#x41g", "Ag"},
                      Case{"&#0;", "\uFFFD"}, Case{"&#x80;&#x9F;&#150;", "\u20AC\u0178\u2013"},
                      Case{"&#x81;&#x8D;", "\u0081\u008D"},  // the holes of the table keep their value
                      Case{"&#xD800;&#xDFFF;", "\uFFFD\uFFFD"}, Case{"&#x110000;", "\uFFFD"},
                      Case{"&#99999999999999999999999;", "\uFFFD"}, Case{"&#x10FFFF;", "\U0010FFFF"},
                      Case{"&#x0D;", "\r"}, Case{"&#;&#x;&#xg;", "&#;&#x;&#xg;"}));

}  // namespace
}  // namespace wxsave
