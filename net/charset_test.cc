#include "net/charset.h"

#include <gtest/gtest.h>

#include "net/charset_converter.h"

namespace wxsave {
namespace {

TEST(CharsetOfTest, ReadsTheParameter) {
  struct Case {
    std::string content_type;
    std::optional<std::string> charset;
  } cases[] = {
      {"text/html", std::nullopt},
      {"text/html; charset=UTF-8", "UTF-8"},
      {"text/html;charset=gbk", "gbk"},
      {"text/html; Charset=\"GB2312\"; x=y", "GB2312"},
      {"text/html; format=flowed; charset=iso-8859-1 ", "iso-8859-1"},
      {"text/html; charset=", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(charsetOf(c.content_type), c.charset) << c.content_type;
}

struct Case {
  std::string bytes;
  std::optional<std::string> charset;
  std::string text;
};

class DecodeTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(DecodeTextTest, DecodesToUtf8) {
  EXPECT_EQ(decodeText(GetParam().bytes, GetParam().charset), GetParam().text);
}

const std::string kFffd = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Bodies, DecodeTextTest,
    ::testing::Values(
        Case{"plain", std::nullopt, "plain"}, Case{"春天", std::nullopt, "春天"},
        Case{"春天", "UTF-8", "春天"}, Case{"\xB4\xBA\xCC\xEC", "gb2312", "春天"},
        Case{"\xB4\xBA\xCC\xEC", "GBK", "春天"}, Case{"caf\xE9", "iso-8859-1", "café"},
        Case{"\x80", "windows-1252", "€"}, Case{std::string("a\0b", 3), std::nullopt, std::string("a\0b", 3)},
        // Invalid UTF-8: each maximal invalid subsequence becomes one U+FFFD.
        Case{"a\xFF"
             "b",
             std::nullopt, "a" + kFffd + "b"},
        Case{"\xE6\x98", std::nullopt, kFffd},  // cut short at the end
        Case{"\xE6\x98"
             "x",
             std::nullopt, kFffd + "x"},                            // cut short in the middle
        Case{"\xC0\xAF", std::nullopt, kFffd + kFffd},              // overlong
        Case{"\xED\xA0\x80", std::nullopt, kFffd + kFffd + kFffd},  // a surrogate
        Case{"\xE0\x80\xAF", std::nullopt, kFffd + kFffd + kFffd},  // overlong, of three bytes
        Case{"\xE6\x98\xC3\xA9", std::nullopt, kFffd + "é"},        // a lead byte where the third belongs
        Case{"\xEF\xBF\xBF\xE1\x80\x80", std::nullopt, "\xEF\xBF\xBF\xE1\x80\x80"},
        Case{"\xF4\x90\x80\x80", std::nullopt, kFffd + kFffd + kFffd + kFffd},
        Case{"\xF0\x9F\x98\x80", std::nullopt, "\xF0\x9F\x98\x80"},
        // Bytes the named charset can't decode, and an unknown charset.
        Case{"\xB4\xBA\xFF", "gbk", "春" + kFffd}, Case{"\xB4\xBA\x81", "gbk", "春" + kFffd},
        Case{"\xB4", "gbk", kFffd}, Case{"ok\xFF", "no-such-charset", "ok" + kFffd},
        // GBK and GB18030 as browsers read them: an ASCII byte after a lead
        // byte is kept, a bad pair is one U+FFFD, and 0x80 is the euro sign.
        Case{"\x81<a", "gbk", kFffd + "<a"}, Case{"\x81\xFF<", "gb18030", kFffd + "<"},
        Case{"\x80", "GB2312", "€"},
        // The same rule in the other double-byte charsets.
        Case{"\x81<a", "shift_jis", kFffd + "<a"},
        // Found by fuzzing: a label padded with white space, a label with
        // bytes no charset name has, and an iconv alias of UTF-8 that passes
        // five-byte forms through. The text is valid UTF-8 in every case.
        Case{"a\xFB\x96\x96\x96\x96", "\t\tutf-8\t", "a" + kFffd + kFffd + kFffd + kFffd + kFffd},
        Case{"\xB4\xBA", " gbk ", "春"}, Case{"ok\xFF", "\t\xFF\tutf-8", "ok" + kFffd},
        Case{"\xFB\x96\x96\x96\x96x", "ISO-IR-193", kFffd + kFffd + kFffd + kFffd + kFffd + "x"}));

// A stateful charset's escape sequences are no text: decoded, they leave
// none behind, so no tag they split stays hidden from what reads the text.
// (Wine, for one, has no ISO-2022-JP; a system without it keeps the bytes.)
TEST(DecodeTextTest, Iso2022JpLeavesNoEscapeSequence) {
  if (!convertToUtf8("a", "iso-2022-jp")) GTEST_SKIP() << "the system has no ISO-2022-JP";
  EXPECT_EQ(decodeText("<me\x1B(Bta \x1B$B$3$s\x1B(B>", std::string("ISO-2022-JP")),
            "<meta \xE3\x81\x93\xE3\x82\x93>");  // こん
}

}  // namespace
}  // namespace wxsave
