/*
 * Builds an article's YAML front matter and the values it holds. frontMatter writes each string
 * member through yamlQuoted as a double-quoted scalar and writes the two times bare. localIsoTime
 * turns a Unix time into a local timestamp with a whole-minute offset, doing its own calendar
 * arithmetic around the system's localTime. scriptString pulls a quoted string assigned in a
 * page's script, decoding its JavaScript escapes first and its character references after.
 */
#include "markdown/front_matter.h"

#include <cstdio>
#include <ctime>
#include <limits>

#include "html/references.h"
#include "sys/os.h"

namespace wxsave {
namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // March-based years: January and February count as months of the year before, so a leap day is
  // the year's last day. Tracing 1970-01-01: y = 1969, era = 4, yoe = 369, doy = 306, doe =
  // 135080, and 4 × 146097 + 135080 − 719468 = 0.
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  auto yoe = static_cast<unsigned>(y - era * 400);
  unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void appendHex(std::string& out, const char* prefix, uint32_t value, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  out += prefix;
  // Writes `digits` uppercase hex digits, most significant first: 0x1B with 2 digits gives "1B".
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string yamlQuoted(std::string_view text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    auto byte = static_cast<unsigned char>(text[at]);
    // The code point and its length; a byte that starts none is U+FFFD.
    uint32_t c = byte;
    // The lead byte sets the length: ASCII is 1, 0xC2 and up 2, 0xE0 and up 3, 0xF0 to 0xF4 4;
    // 0xC0, 0xC1 and continuation bytes give 0, which is never valid and keeps two-byte overlongs
    // out.
    size_t n = byte < 0x80 ? 1 : byte >= 0xF0 && byte < 0xF5 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    bool valid = n > 0 && at + n <= text.size();
    if (valid && n > 1) {
      // Takes the lead byte's payload bits, then 6 bits per continuation byte: C3 A9 gives 0x03,
      // then 0x03 << 6 | 0x29 = 0xE9.
      c = byte & (0x3F >> (n - 1));
      for (size_t k = 1; k < n && valid; ++k) {
        auto next = static_cast<unsigned char>(text[at + k]);
        valid = (next & 0xC0) == 0x80;
        c = (c << 6) | (next & 0x3F);
      }
      // Overlong forms, surrogates and values past U+10FFFF are no UTF-8.
      valid = valid && !(n == 3 && c < 0x800) && !(n == 4 && (c < 0x10000 || c > 0x10FFFF)) &&
              !(c >= 0xD800 && c <= 0xDFFF);
    }
    // A bad sequence costs one byte and one U+FFFD, and decoding restarts at the next byte: ED A0
    // 80, a surrogate, gives three U+FFFD.
    if (!valid) {
      out += "\xEF\xBF\xBD";
      ++at;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
      appendHex(out, "\\x", c, 2);
    } else if (c == 0x2028 || c == 0x2029 || c == 0xFEFF || c == 0xFFFE || c == 0xFFFF) {
      // Line breaks to YAML, or what a reader refuses or drops.
      appendHex(out, "\\u", c, 4);
    } else {
      // Any other code point is copied as its original bytes.
      out.append(text.substr(at, n));
    }
    at += n;
  }
  return out + "\"";
}

std::string frontMatter(const FrontMatter& matter) {
  std::string out = "---\n";
  auto member = [&out](std::string_view name, std::string_view value) {
    out.append(name).append(": ").append(yamlQuoted(value)).append("\n");
  };
  member("title", matter.title);
  member("account", matter.account);
  // author and description are left out when missing or empty, but video only when missing, so an
  // empty video is still written.
  if (matter.author && !matter.author->empty()) member("author", *matter.author);
  // The two times are written unquoted and unescaped, so a YAML reader takes them as timestamps.
  if (!matter.published.empty()) out += "published: " + matter.published + "\n";
  member("source", matter.source);
  out += "created: " + matter.created + "\n";
  if (matter.description && !matter.description->empty()) member("description", *matter.description);
  if (!matter.clips.empty()) {
    out += "clips:\n";
    for (const std::string& clip : matter.clips) out += "  - " + yamlQuoted(clip) + "\n";
  }
  if (matter.video) member("video", *matter.video);
  return out + "---\n";
}

std::optional<std::string> localIsoTime(int64_t seconds) {
  // A value that time_t can't hold gives nothing instead of being cast.
  if (seconds < std::numeric_limits<std::time_t>::min() || seconds > std::numeric_limits<std::time_t>::max())
    return std::nullopt;
  std::optional<std::tm> local = localTime(static_cast<std::time_t>(seconds));
  if (!local) return std::nullopt;
  // The offset is what the local clock reads past UTC: no tm_gmtoff needed.
  int64_t clock = daysFromCivil(int64_t{local->tm_year} + 1900, static_cast<unsigned>(local->tm_mon + 1),
                                static_cast<unsigned>(local->tm_mday)) *
                      86400 +
                  int64_t{local->tm_hour} * 3600 + int64_t{local->tm_min} * 60 + local->tm_sec;
  // RFC 3339 offsets are whole minutes, and a zone's local mean time of
  // before 1901 is not (Shanghai's +08:05:43): the offset is cut to the
  // minute and the clock read again from it, the same instant.
  int64_t offset = (clock - seconds) / 60 * 60;
  // The division truncates toward zero: Shanghai's +08:05:43 is 29143 s, which gives 485 minutes,
  // +08:05, so the clock shown is seconds plus 29100.
  int64_t shown = seconds + offset;
  // Floor division into days, so an instant before 1970 lands on the day before: shown = −1 gives
  // days = −1 and second_of_day = 86399.
  int64_t days = (shown >= 0 ? shown : shown - 86399) / 86400;
  int64_t second_of_day = shown - days * 86400;
  // The civil date of `days` (the inverse of daysFromCivil).
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  auto doe = static_cast<unsigned>(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  unsigned day = doy - (153 * mp + 2) / 5 + 1;
  unsigned month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2);
  // Four digits, and no year 0: RFC 3339 allows 0000, but Python's YAML
  // reader fails the whole front matter on it.
  if (year < 1 || year > 9999) return std::nullopt;
  // The offset's size in minutes; its sign is written separately as '+' or '-', and % 100 keeps
  // the hours to two digits.
  int64_t minutes = (offset < 0 ? -offset : offset) / 60;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d%c%02d:%02d", static_cast<int>(year), month,
                day, static_cast<int>(second_of_day / 3600), static_cast<int>(second_of_day / 60 % 60),
                static_cast<int>(second_of_day % 60), offset < 0 ? '-' : '+',
                static_cast<int>(minutes / 60 % 100), static_cast<int>(minutes % 60));
  return std::string(text);
}

std::optional<std::string> scriptString(std::string_view page, std::string_view name) {
  std::string needle = "var " + std::string(name);
  // Tries each occurrence of "var name" in turn. A longer name that starts the same, such as
  // author_id for author, fails the '=' check, and the search goes on from one byte later.
  for (size_t at = page.find(needle); at != std::string_view::npos; at = page.find(needle, at + 1)) {
    size_t i = at + needle.size();
    auto skip_spaces = [&]() {
      while (i < page.size() && (page[i] == ' ' || page[i] == '\t')) ++i;
    };
    skip_spaces();
    if (i >= page.size() || page[i] != '=') continue;
    ++i;
    skip_spaces();
    // Skips an htmlDecode( before the quote; the closing parenthesis is not looked for.
    if (page.substr(i, 11) == "htmlDecode(") {
      i += 11;
      skip_spaces();
    }
    if (i >= page.size() || (page[i] != '"' && page[i] != '\'')) continue;
    char quote = page[i++];
    std::string value;
    bool closed = false;
    // The value ends at the same quote. If a line feed or the page's end comes first, the value
    // stays unclosed and the next occurrence is tried.
    while (i < page.size() && page[i] != '\n') {
      char c = page[i++];
      if (c == quote) {
        closed = true;
        break;
      }
      // A backslash that is the page's last byte is kept as itself.
      if (c != '\\' || i >= page.size()) {
        value += c;
        continue;
      }
      char e = page[i++];
      int width = e == 'x' ? 2 : e == 'u' ? 4 : 0;
      if (width > 0 && i + width <= page.size()) {
        uint32_t code = 0;
        bool hex = true;
        for (int k = 0; k < width; ++k) {
          int v = hexValue(page[i + k]);
          hex = hex && v >= 0;
          code = code * 16 + static_cast<uint32_t>(v < 0 ? 0 : v);
        }
        if (hex) {
          // A lone surrogate of a \u escape stands for nothing.
          appendUtf8(value, code >= 0xD800 && code <= 0xDFFF ? 0xFFFD : code);
          i += width;
          continue;
        }
      }
      // Apart from n, t and r, an escaped character stands for itself, as in \' or \\.
      value += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
    }
    // References are decoded after the escapes, so "\x26amp;" becomes "&amp;" and then "&".
    if (closed) return decodeHtmlReferences(value);
  }
  return std::nullopt;
}

}  // namespace wxsave
