#include "sys/console.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace wxsave {

void printText(std::ostream& out, std::string_view text) {
  errno = 0;
  out << text;
  out.flush();
  if (out.good()) return;
  int error = errno;
  throw ConsoleError(std::string("cannot write to standard output: ") +
                     (error != 0 ? std::strerror(error) : "the stream failed"));
}

void printLine(std::ostream& out, std::string_view line) {
  std::string text(line);
  text += '\n';
  printText(out, text);
}

}  // namespace wxsave
