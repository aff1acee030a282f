// Progress lines on the console.
#ifndef WXSAVE_SYS_CONSOLE_H_
#define WXSAVE_SYS_CONSOLE_H_

#include <ostream>
#include <stdexcept>
#include <string_view>

namespace wxsave {

// Standard output can't be written: its reader went away, or its disk is
// full. Ends the run; nothing is written after it.
class ConsoleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes `text`, flushed at once, so that progress shows through a pipe as
// well as on a terminal. Throws ConsoleError when it can't be written.
void printText(std::ostream& out, std::string_view text);

// printText of `line` and a line feed.
void printLine(std::ostream& out, std::string_view line);

}  // namespace wxsave

#endif  // WXSAVE_SYS_CONSOLE_H_
