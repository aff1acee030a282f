#include "media/progress.h"

#include <gtest/gtest.h>

namespace wxsave {
namespace {

TEST(ProgressTextTest, ShowsBytesTotalShareAndRate) {
  EXPECT_EQ(progressText(0, std::nullopt, 0), "0 B");
  EXPECT_EQ(progressText(512, std::nullopt, 1), "512 B  512 B/s");
  EXPECT_EQ(progressText(12 << 20, uint64_t{48} << 20, 4), "12.0 MiB / 48.0 MiB  25%  3.0 MiB/s");
  EXPECT_EQ(progressText(uint64_t{3} << 30, uint64_t{3} << 30, 2), "3.0 GiB / 3.0 GiB  100%  1.5 GiB/s");
  EXPECT_EQ(progressText(10, uint64_t{0}, 1), "10 B  10 B/s");  // an empty total shows no share
}

// A console that refuses terminal codes (older Windows consoles) would show
// "\x1b[K" as text: there the line is redrawn with spaces alone.
TEST(RedrawLineTest, UsesTerminalCodesOnlyWhereTheConsoleTakesThem) {
  struct Case {
    std::string text;
    size_t drawn;
    bool terminal_codes;
    std::string bytes;
  } cases[] = {
      {"1.0 MiB", 0, true, "\r\x1b[K1.0 MiB"},
      {"", 7, true, "\r\x1b[K"},
      {"1.0 MiB", 0, false, "\r1.0 MiB"},
      {"10 B", 7, false, "\r10 B   "},  // a shorter line leaves nothing of the longer one
      {"12.0 MiB", 7, false, "\r12.0 MiB"},
      {"", 7, false, "\r       \r"},  // cleared, and the next line starts at the left
  };
  for (const Case& c : cases)
    EXPECT_EQ(redrawLine(c.text, c.drawn, c.terminal_codes), c.bytes) << c.text << " over " << c.drawn;
}

}  // namespace
}  // namespace wxsave
