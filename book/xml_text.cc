#include "book/xml_text.h"

namespace wxsave {
namespace {

// The code point at `s[i]` and its length in bytes; U+FFFD and 1 for a
// byte that starts no well-formed sequence (overlong forms, surrogates and
// code points past U+10FFFF included).
char32_t codePointAt(std::string_view s, size_t i, size_t& length) {
  auto byte = static_cast<unsigned char>(s[i]);
  length = 1;
  if (byte < 0x80) return byte;
  size_t n = byte >= 0xC2 && byte <= 0xDF   ? 2
             : byte >= 0xE0 && byte <= 0xEF ? 3
             : byte >= 0xF0 && byte <= 0xF4 ? 4
                                            : 0;
  if (n == 0 || i + n > s.size()) return 0xFFFD;
  char32_t c = byte & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    auto next = static_cast<unsigned char>(s[i + k]);
    if ((next & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (next & 0x3F);
  }
  if ((n == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)))
    return 0xFFFD;
  length = n;
  return c;
}

void append(std::string& out, std::string_view text, bool attribute) {
  for (size_t i = 0; i < text.size();) {
    size_t length = 0;
    char32_t c = codePointAt(text, i, length);
    std::string_view bytes = text.substr(i, length);
    i += length;
    switch (c) {
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '\r':
        out += "&#13;";
        continue;
      case '"':
        out += attribute ? "&quot;" : "\"";
        continue;
      case '\t':
        out += attribute ? "&#9;" : "\t";
        continue;
      case '\n':
        out += attribute ? "&#10;" : "\n";
        continue;
      case 0xFFFD:
        out += "\xEF\xBF\xBD";
        continue;
      case 0xFFFE:
      case 0xFFFF:
        continue;
      default:
        if (c < 0x20) continue;
        out += bytes;
    }
  }
}

}  // namespace

void appendXmlText(std::string& out, std::string_view text) { append(out, text, false); }

void appendXmlAttribute(std::string& out, std::string_view text) { append(out, text, true); }

std::string xmlText(std::string_view text) {
  std::string out;
  appendXmlText(out, text);
  return out;
}

}  // namespace wxsave
