// Progress lines on the console.
#ifndef WXSAVE_SYS_CONSOLE_H_
#define WXSAVE_SYS_CONSOLE_H_

#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace wxsave {

// Standard output can't be written: its reader went away, or its disk is
// full. Ends the run; nothing is written after it.
class ConsoleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Says that `out` shows on a terminal (as `ls` asks isatty): from then on
// printText and printLine write to it only what a terminal shows as text.
void markAsTerminal(std::ostream& out);

// `text` (UTF-8) with every character that a terminal would act on instead of
// showing shown as U+FFFD: the C0 controls, line feed included, DEL, the C1
// controls (U+0080 to U+009F), and bytes that are no UTF-8, which some
// terminals read as C1 controls.
std::string terminalText(std::string_view text);

// Writes `text`, flushed at once, so that progress shows through a pipe as
// well as on a terminal: into a pipe or a file byte for byte, on a terminal
// as terminalText. Throws ConsoleError when it can't be written.
void printText(std::ostream& out, std::string_view text);

// printText of `line` and a line feed, the one control a line carries.
void printLine(std::ostream& out, std::string_view line);

}  // namespace wxsave

#endif  // WXSAVE_SYS_CONSOLE_H_
