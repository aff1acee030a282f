#include "html/references.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace wxsave {
namespace {

struct NamedReference {
  std::string_view name;  // ends in ';' unless it is a legacy name
  std::string_view value;
};

constexpr NamedReference kNamedReferences[] = {
#include "html/reference_table.inc"
};

constexpr size_t kLongestName = 32;        // "CounterClockwiseContourIntegral;"
constexpr size_t kLongestLegacyName = 6;   // "frac12" and its kind
constexpr size_t kShortestLegacyName = 2;  // "lt", "gt"
constexpr char32_t kReplacementCharacter = 0xFFFD;

// What numeric references to 0x80-0x9F stand for (windows-1252); 0 keeps the value.
// clang-format off
constexpr char32_t kC1Replacements[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};
// clang-format on

const NamedReference* findName(std::string_view name) {
  auto end = std::end(kNamedReferences);
  auto it = std::lower_bound(std::begin(kNamedReferences), end, name,
                             [](const NamedReference& r, std::string_view n) { return r.name < n; });
  return it != end && it->name == name ? it : nullptr;
}

char32_t numericValue(uint32_t number) {
  if (number == 0 || number > 0x10FFFF || (number >= 0xD800 && number <= 0xDFFF))
    return kReplacementCharacter;
  if (number >= 0x80 && number <= 0x9F && kC1Replacements[number - 0x80] != 0)
    return kC1Replacements[number - 0x80];
  return number;
}

int digitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isAlphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Decodes the reference whose text starts right after an '&' at `at`. Returns
// the position after it, or `at` when there is no reference there.
size_t decodeOne(std::string_view text, size_t at, std::string& out) {
  if (at < text.size() && text[at] == '#') {
    size_t i = at + 1;
    bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    size_t digits_start = i;
    uint32_t number = 0;
    for (int d; i < text.size() && (d = digitValue(text[i], hex)) >= 0; ++i)
      number = std::min<uint32_t>(number * (hex ? 16 : 10) + d, 0x110000);  // saturate
    if (i == digits_start) return at;
    if (i < text.size() && text[i] == ';') ++i;
    appendUtf8(out, numericValue(number));
    return i;
  }
  size_t end = at;
  while (end < text.size() && isAlphanumeric(text[end])) ++end;
  std::string_view run = text.substr(at, end - at);
  if (end < text.size() && text[end] == ';' && run.size() < kLongestName) {
    if (const NamedReference* ref = findName(text.substr(at, run.size() + 1))) {
      out += ref->value;
      return end + 1;
    }
  }
  for (size_t n = std::min(run.size(), kLongestLegacyName); n >= kShortestLegacyName; --n) {
    if (const NamedReference* ref = findName(run.substr(0, n))) {
      // The attribute-value rule: "&timestamp=1" in a link is no "×tamp=1".
      size_t next = at + n;
      if (next < text.size() && (text[next] == '=' || isAlphanumeric(text[next]))) return at;
      out += ref->value;
      return next;
    }
  }
  return at;
}

}  // namespace

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string decodeHtmlReferences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  for (size_t amp; (amp = text.find('&', i)) != std::string_view::npos;) {
    out.append(text.substr(i, amp - i));
    size_t next = decodeOne(text, amp + 1, out);
    if (next == amp + 1) {
      out += '&';
      i = amp + 1;
    } else {
      i = next;
    }
  }
  out.append(text.substr(i));
  return out;
}

}  // namespace wxsave
