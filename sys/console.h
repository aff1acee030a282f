// Progress lines on the console.
#ifndef WXSAVE_SYS_CONSOLE_H_
#define WXSAVE_SYS_CONSOLE_H_

#include <ostream>
#include <string_view>

namespace wxsave {

// Writes `line` and a line feed, flushed at once, so that progress shows
// through a pipe as well as on a terminal.
inline void printLine(std::ostream& out, std::string_view line) {
  out << line << '\n';
  out.flush();
}

}  // namespace wxsave

#endif  // WXSAVE_SYS_CONSOLE_H_
