#include "sys/console.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace wxsave {
namespace {

const int kTerminal = std::ios_base::xalloc();

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool isTerminal(std::ostream& out) { return out.iword(kTerminal) != 0; }

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
size_t sequenceLength(std::string_view text) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  size_t length = lead < 0x80                    ? 1
                  : lead >= 0xC2 && lead <= 0xDF ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  if (length == 0 || length > text.size()) return 0;
  // The second byte's range excludes overlong forms, surrogates and code
  // points above U+10FFFF.
  unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (length > 1 && (byte(1) < low || byte(1) > high)) return 0;
  for (size_t i = 2; i < length; ++i)
    if ((byte(i) & 0xC0) != 0x80) return 0;
  return length;
}

void writeAll(std::ostream& out, std::string_view text) {
  errno = 0;
  out << text;
  out.flush();
  if (out.good()) return;
  int error = errno;
  throw ConsoleError(std::string("cannot write to standard output: ") +
                     (error != 0 ? std::strerror(error) : "the stream failed"));
}

}  // namespace

void markAsTerminal(std::ostream& out) { out.iword(kTerminal) = 1; }

std::string terminalText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  while (!text.empty()) {
    size_t length = sequenceLength(text);
    auto lead = static_cast<unsigned char>(text[0]);
    bool control = length == 1 ? lead < 0x20 || lead == 0x7F
                               : length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0;
    if (length == 0 || control) {
      shown += kReplacement;
      text.remove_prefix(length == 0 ? 1 : length);
    } else {
      shown += text.substr(0, length);
      text.remove_prefix(length);
    }
  }
  return shown;
}

void printText(std::ostream& out, std::string_view text) {
  writeAll(out, isTerminal(out) ? terminalText(text) : std::string(text));
}

void printLine(std::ostream& out, std::string_view line) {
  std::string text = isTerminal(out) ? terminalText(line) : std::string(line);
  text += '\n';
  writeAll(out, text);
}

}  // namespace wxsave
