#include "naming/trim_name.h"

namespace wxsave {
namespace {

constexpr std::string_view kFullWidthComma = "\xEF\xBC\x8C";  // U+FF0C

// The three characters beyond ASCII that become the full-width comma. In
// valid UTF-8 a match of these bytes always starts at a character boundary.
constexpr std::string_view kReplacedBeyondAscii[] = {
    "\xE2\x80\x8B",  // U+200B zero width space
    "\xE3\x95\x9B",  // U+355B
    "\xD2\x88",      // U+0488 combining Cyrillic hundred thousands sign
};

bool replacedAscii(char c) {
  switch (c) {
    case '|':
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '<':
    case '>':
    case '"':
    case '\n':
    case '\r':
    case ',':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string trimName(std::string_view title) {
  std::string name;
  name.reserve(title.size());
  size_t i = 0;
  while (i < title.size()) {
    char c = title[i];
    if (c == ' ') {
      ++i;
      continue;
    }
    if (replacedAscii(c)) {
      name += kFullWidthComma;
      ++i;
      continue;
    }
    bool replaced = false;
    if (static_cast<unsigned char>(c) >= 0x80) {
      for (std::string_view seq : kReplacedBeyondAscii) {
        if (title.substr(i, seq.size()) == seq) {
          name += kFullWidthComma;
          i += seq.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) name += title[i++];
  }
  return name;
}

}  // namespace wxsave
