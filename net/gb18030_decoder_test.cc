#include "net/gb18030_decoder.h"

#include <gtest/gtest.h>

#include "net/charset_converter.h"

namespace wxsave {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

struct Case {
  std::string bytes;
  std::string gb18030;  // through code page 54936
  std::string gbk;      // through code page 936, which has no four-byte sequences
};

const Case kCases[] = {
    {"\xB4\xBA\xCC\xEC", "春天", "春天"},
    // An ASCII byte after a lead byte is kept: the markup stays whole.
    {"\x81<a>", kFffd + "<a>", kFffd + "<a>"},
    {"\xB4\xBA\x81\x0A\xCC\xEC", "春" + kFffd + "\n天", "春" + kFffd + "\n天"},
    // A lead byte and a second byte of no pair cost one U+FFFD together.
    {"\x81\xFF"
     "a",
     kFffd + "a", kFffd + "a"},
    {"\xFF\xB4\xBA", kFffd + "春", kFffd + "春"},
    {"a\x80"
     "b",
     "a€b", "a€b"},
    // Four-byte sequences, which only GB18030 has; one U+FFFD each in GBK.
    {"\x81\x30\x81\x30", "\xC2\x80", kFffd},
    {"\x90\x30\x81\x30"
     "x",
     "\xF0\x90\x80\x80x", kFffd + "x"},
    // A four-byte sequence broken off: the bytes after its lead are read
    // again, here as ASCII digits and a new lead byte.
    {"\x81\x30"
     "x",
     kFffd + "0x", kFffd + "0x"},
    {"\x81\x30\x81 ", kFffd + "0" + kFffd + " ", kFffd + "0" + kFffd + " "},
    {"\x81\x30\xB4\xBA", kFffd + "0春", kFffd + "0春"},
    // Cut off by the end of the text: one U+FFFD for what is left.
    {"\xB4\xBA\xB4", "春" + kFffd, "春" + kFffd},
    {"a\x81\x30", "a" + kFffd, "a" + kFffd},
    {"a\x81\x30\x81", "a" + kFffd, "a" + kFffd},
    {"", "", ""},
};

// The same table on every system, through the system's own strict decoder
// (iconv on Linux, MultiByteToWideChar under Windows and Wine).
class GbDecoderTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(GbDecoderTest, ABadSequenceCostsOneReplacementAndKeepsWhatFollows) {
  std::optional<StrictDecoder> strict = gbDecoder(GetParam());
  // Wine has no code page 54936; real Windows has it and decodes with it.
  if (!strict) GTEST_SKIP() << "this system has no code page " << GetParam();
  for (const Case& c : kCases) {
    std::string got = decodeGb18030(c.bytes, *strict);
    EXPECT_EQ(got, GetParam() == 54936 ? c.gb18030 : c.gbk) << ::testing::PrintToString(c.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(CodePages, GbDecoderTest, ::testing::Values(936u, 54936u));

// A strict decoder that knows ASCII and 春 (B4 BA) only; `lax` also takes
// 0x80 for U+0080 and 0xFF for the private-use U+F8F5, as some systems'
// tables do.
StrictDecoder toyDecoder(bool lax) {
  return [lax](std::string_view bytes) -> std::optional<std::string> {
    std::string out;
    for (size_t at = 0; at < bytes.size(); ++at) {
      auto b = static_cast<unsigned char>(bytes[at]);
      if (b < 0x80) {
        out += bytes[at];
      } else if (lax && b == 0x80) {
        out += "\xC2\x80";
      } else if (lax && b == 0xFF) {
        out += "\xEF\xA3\xB5";  // U+F8F5
      } else if (bytes.substr(at, 2) == "\xB4\xBA") {
        out += "春";
        ++at;
      } else {
        return std::nullopt;
      }
    }
    return out;
  };
}

// A pair of the right shape that the strict decoder still refuses (code
// pages differ on the user-defined areas): one U+FFFD, and an ASCII second
// byte is read again. Shown with a decoder that knows ASCII and 春 only.
TEST(GbDecoderRunTest, APairWithoutACodePointKeepsAnAsciiSecondByte) {
  StrictDecoder strict = toyDecoder(false);
  EXPECT_EQ(decodeGb18030("\xA1@x\xB4\xBA", strict), kFffd + "@x春");
  EXPECT_EQ(decodeGb18030("\xA1\xA1\xB4\xBA", strict), kFffd + "春");
  EXPECT_EQ(decodeGb18030("\x81\x30\x81\x30\xB4\xBA", strict), kFffd + "春");
}

// The rules are the loop's even where the system's table is laxer than
// browsers: one that takes 0x80 for U+0080 and 0xFF for a private-use
// character still gives the euro sign and U+FFFD.
TEST(GbDecoderRunTest, TheRulesHoldWhereTheSystemsTableTakesMore) {
  StrictDecoder lax = toyDecoder(true);
  EXPECT_EQ(decodeGb18030("a\x80"
                          "b\xFF\xB4\xBA",
                          lax),
            "a€b" + kFffd + "春");
  EXPECT_EQ(decodeGb18030("\xB4\xBA", lax), "春");
}

}  // namespace
}  // namespace wxsave
