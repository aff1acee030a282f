#include "sys/console.h"

#include <gtest/gtest.h>

#include <sstream>

namespace wxsave {
namespace {

const std::string kShown = "\xEF\xBF\xBD";  // U+FFFD

struct Case {
  std::string line;
  std::string on_terminal;  // what printLine writes there, line end included
};

// What a page or a server can put into a line: its title, an error message.
TEST(ConsoleTest, ATerminalGetsNoControlCharactersAndAPipeGetsTheBytes) {
  const std::vector<Case> cases = {
      {"A\x1b[31mRED\x1b[0m", "A" + kShown + "[31mRED" + kShown + "[0m\n"},
      {"\x1b]0;window title\x07", kShown + "]0;window title" + kShown + "\n"},
      {"over\rwritten", "over" + kShown + "written\n"},
      {"two\nlines", "two" + kShown + "lines\n"},
      {"tab\tand\bback", "tab" + kShown + "and" + kShown + "back\n"},
      {std::string("nul\0!", 5), "nul" + kShown + "!\n"},
      {"del\x7F", "del" + kShown + "\n"},
      // C1 controls as characters: U+009B is CSI, U+0085 NEL.
      {"csi\xC2\x9B"
       "31m nel\xC2\x85",
       "csi" + kShown + "31m nel" + kShown + "\n"},
      // Bytes that are no UTF-8: a lone 0x9B is CSI to an 8-bit terminal.
      {"raw\x9B"
       "31m \xFF \xE6\x98",
       "raw" + kShown + "31m " + kShown + " " + kShown + kShown + "\n"},
      {"overlong\xC0\x9B surrogate\xED\xA0\x80",
       "overlong" + kShown + kShown + " surrogate" + kShown + kShown + kShown + "\n"},
      // Text, however unusual, stays: no-break space, Chinese, an emoji, the
      // highest code point, U+FFFD itself.
      {"2021-03-06 \xC2\xA0贝塔 Beta \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF " + kShown,
       "2021-03-06 \xC2\xA0贝塔 Beta \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF " + kShown + "\n"},
      {"", "\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream pipe;
    printLine(pipe, c.line);
    EXPECT_EQ(pipe.str(), c.line + "\n");
    std::ostringstream terminal;
    markAsTerminal(terminal);
    printLine(terminal, c.line);
    EXPECT_EQ(terminal.str(), c.on_terminal) << c.line;
  }
}

TEST(ConsoleTest, ThePromptIsShownTheSameWay) {
  std::ostringstream terminal;
  markAsTerminal(terminal);
  printText(terminal, "link\x1b[2J: ");
  EXPECT_EQ(terminal.str(), "link" + kShown + "[2J: ");
  std::ostringstream pipe;
  printText(pipe, "link\x1b[2J: ");
  EXPECT_EQ(pipe.str(), "link\x1b[2J: ");
}

}  // namespace
}  // namespace wxsave
