#include "naming/trim_name.h"

#include <gtest/gtest.h>

namespace wxsave {
namespace {

const std::string kComma = "\xEF\xBC\x8C";  // "，"

struct Case {
  std::string title;
  std::string name;
};

class TrimNameTest : public ::testing::TestWithParam<Case> {};

TEST_P(TrimNameTest, CleansTitle) { EXPECT_EQ(trimName(GetParam().title), GetParam().name); }

INSTANTIATE_TEST_SUITE_P(EveryCharacterOfTheTable, TrimNameTest,
                         ::testing::Values(Case{"a b", "ab"}, Case{"a|b", "a" + kComma + "b"},
                                           Case{"a\\b", "a" + kComma + "b"}, Case{"a/b", "a" + kComma + "b"},
                                           Case{"a:b", "a" + kComma + "b"}, Case{"a*b", "a" + kComma + "b"},
                                           Case{"a?b", "a" + kComma + "b"}, Case{"a<b", "a" + kComma + "b"},
                                           Case{"a>b", "a" + kComma + "b"}, Case{"a\"b", "a" + kComma + "b"},
                                           Case{"a\nb", "a" + kComma + "b"}, Case{"a\rb", "a" + kComma + "b"},
                                           Case{"a,b", "a" + kComma + "b"},
                                           Case{"a\u200Bb", "a" + kComma + "b"},
                                           Case{"a\u355Bb", "a" + kComma + "b"},
                                           Case{"a\u0488b", "a" + kComma + "b"}));

INSTANTIATE_TEST_SUITE_P(
    Titles, TrimNameTest,
    ::testing::Values(Case{"a / b", "a" + kComma + "b"}, Case{"Q&A?", "Q&A" + kComma},
                      Case{"1,2", "1" + kComma + "2"}, Case{"   ", ""}, Case{"", ""},
                      Case{"line\r\nbreak", "line" + kComma + kComma + "break"},
                      // Other white space, controls and the full-width comma itself pass through.
                      Case{"tab\there", "tab\there"}, Case{"no\u00A0break", "no\u00A0break"},
                      Case{"ideo\u3000space", "ideo\u3000space"}, Case{"bell\x07", "bell\x07"},
                      Case{"a" + kComma + "b", "a" + kComma + "b"},
                      // Neighbours of the three replaced code points are not touched.
                      Case{"\u200A\u200C\u355A\u355C\u0487\u0489", "\u200A\u200C\u355A\u355C\u0487\u0489"},
                      Case{"春天：来了", "春天：来了"}, Case{"Talk / Q&A", "Talk" + kComma + "Q&A"}));

}  // namespace
}  // namespace wxsave
