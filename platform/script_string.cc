#include "platform/script_string.h"

#include <cstdint>

#include "html/references.h"

namespace wxsave {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool identifierByte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
         c >= 0x80;
}

// The length of the UTF-8 sequence at text[at], or 0 with `skip` the bytes
// of its longest valid-looking start (at least one), each such run one
// U+FFFD as a browser's decoder has it.
size_t utf8Length(std::string_view text, size_t at, size_t& skip) {
  auto c = static_cast<unsigned char>(text[at]);
  skip = 1;
  if (c < 0x80) return 1;
  size_t more = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    more = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    more = 2;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    more = 3;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  for (size_t k = 1; k <= more; ++k) {
    if (at + k >= text.size()) {
      skip = k;
      return 0;
    }
    auto next = static_cast<unsigned char>(text[at + k]);
    if (next < low || next > high) {
      skip = k;
      return 0;
    }
    low = 0x80;
    high = 0xBF;
  }
  return more + 1;
}

void appendCodePoint(std::string& out, uint32_t code) {
  if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = 0xFFFD;
  appendUtf8(out, static_cast<char32_t>(code));
}

// The value of `width` hex digits at text[at], or nothing.
std::optional<uint32_t> hexAt(std::string_view text, size_t at, size_t width) {
  if (at + width > text.size()) return std::nullopt;
  uint32_t code = 0;
  for (size_t k = 0; k < width; ++k) {
    int digit = hexDigit(text[at + k]);
    if (digit < 0) return std::nullopt;
    code = code * 16 + static_cast<uint32_t>(digit);
  }
  return code;
}

size_t skipSpaces(std::string_view text, size_t at, bool lines) {
  while (at < text.size() &&
         (text[at] == ' ' || text[at] == '\t' || (lines && (text[at] == '\n' || text[at] == '\r'))))
    ++at;
  return at;
}

// Where the value given to the occurrence of a name that ends at text[at]
// begins ("name: ", "name = ", "\"name\": "), or nothing.
std::optional<size_t> assigned(std::string_view text, size_t at) {
  at = skipSpaces(text, at, true);
  if (at >= text.size() || (text[at] != ':' && text[at] != '=')) return std::nullopt;
  if (text[at] == '=' && at + 1 < text.size() && (text[at + 1] == '=' || text[at + 1] == '>'))
    return std::nullopt;
  return skipSpaces(text, at + 1, true);
}

// Each place from `from` on where `name` stands as a whole name (quoted or
// not), with where the value given to it begins; stops when `found` says so.
template <typename Found>
void eachAssignment(std::string_view text, std::string_view name, size_t from, const Found& found) {
  if (name.empty()) return;
  for (size_t at = text.find(name, from); at != std::string_view::npos; at = text.find(name, at + 1)) {
    size_t before = at;
    size_t after = at + name.size();
    if (before > 0 && (text[before - 1] == '"' || text[before - 1] == '\'')) {
      if (after >= text.size() || text[after] != text[before - 1]) continue;
      --before;
      ++after;
    }
    if (before > 0 && identifierByte(static_cast<unsigned char>(text[before - 1]))) continue;
    if (after < text.size() && identifierByte(static_cast<unsigned char>(text[after]))) continue;
    std::optional<size_t> value = assigned(text, after);
    if (value && found(*value)) return;
  }
}

bool startsWith(std::string_view text, size_t at, std::string_view prefix) {
  return text.substr(at, prefix.size()) == prefix;
}

struct UnicodeEscape {
  uint32_t code = 0;
  size_t end = 0;     // past the escape
  std::string error;  // empty when it was read
};

// The escape whose "\u" ends at text[at]: four hex digits, or hex digits
// in braces up to U+10FFFF.
UnicodeEscape unicodeEscape(std::string_view text, size_t at) {
  UnicodeEscape out;
  if (at < text.size() && text[at] == '{') {
    size_t close = at + 1;
    uint32_t braced = 0;
    while (close < text.size() && hexDigit(text[close]) >= 0 && braced <= 0x10FFFF)
      braced = braced * 16 + static_cast<uint32_t>(hexDigit(text[close++]));
    if (close == at + 1 || close >= text.size() || text[close] != '}' || braced > 0x10FFFF) {
      out.error = "an escape cut short (\\u{ without hex digits and its closing brace)";
      return out;
    }
    out.code = braced;
    out.end = close + 1;
    return out;
  }
  std::optional<uint32_t> unit = hexAt(text, at, 4);
  if (!unit) {
    out.error = "an escape cut short (\\u without four hex digits)";
    return out;
  }
  out.code = *unit;
  out.end = at + 4;
  return out;
}

}  // namespace

ScriptString decodeScriptString(std::string_view text, size_t at) {
  ScriptString out;
  char quote = at < text.size() ? text[at] : '\0';
  if (quote != '\'' && quote != '"') {
    out.error = "no string begins here";
    out.end = at;
    return out;
  }
  std::string& value = out.value;
  size_t i = at + 1;
  auto fail = [&](std::string reason) {
    value.clear();
    out.error = std::move(reason);
    out.end = i;
    return out;
  };
  while (i < text.size()) {
    char c = text[i];
    if (c == quote) {
      out.end = i + 1;
      return out;
    }
    if (c == '\n' || c == '\r') return fail("a string that no quote closes before its line ends");
    if (c != '\\') {
      size_t skip = 0;
      size_t length = utf8Length(text, i, skip);
      if (length == 0) {
        appendUtf8(value, U'\uFFFD');
        i += skip;
      } else {
        value.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    if (i + 1 >= text.size()) break;
    char e = text[i + 1];
    i += 2;
    switch (e) {
      case 'n':
        value += '\n';
        break;
      case 't':
        value += '\t';
        break;
      case 'r':
        value += '\r';
        break;
      case 'b':
        value += '\b';
        break;
      case 'f':
        value += '\f';
        break;
      case 'v':
        value += '\v';
        break;
      case '\r':
        if (i < text.size() && text[i] == '\n') ++i;
        break;  // a line continued
      case '\n':
        break;
      case 'x': {
        std::optional<uint32_t> code = hexAt(text, i, 2);
        if (!code) return fail("an escape cut short (\\x without two hex digits)");
        appendCodePoint(value, *code);
        i += 2;
        break;
      }
      case 'u': {
        UnicodeEscape read = unicodeEscape(text, i);
        if (!read.error.empty()) return fail(std::move(read.error));
        uint32_t code = read.code;
        i = read.end;
        // A high surrogate and the low one written next to it are one
        // character, as in JavaScript's strings of UTF-16 units, each
        // written \uHHHH or \u{H...}.
        if (code >= 0xD800 && code <= 0xDBFF && startsWith(text, i, "\\u")) {
          UnicodeEscape low = unicodeEscape(text, i + 2);
          if (low.error.empty() && low.code >= 0xDC00 && low.code <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (low.code - 0xDC00);
            i = low.end;
          }
        }
        appendCodePoint(value, code);
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          // A legacy octal escape, as engines still read them outside
          // strict code: up to three digits, at most \377.
          uint32_t code = static_cast<uint32_t>(e - '0');
          size_t most = e <= '3' ? 2 : 1;
          for (size_t k = 0; k < most && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++k)
            code = code * 8 + static_cast<uint32_t>(text[i++] - '0');
          appendCodePoint(value, code);
        } else if (startsWith(text, i - 1, "\xE2\x80\xA8") || startsWith(text, i - 1, "\xE2\x80\xA9")) {
          i += 2;  // a line continued by U+2028 or U+2029
        } else {
          --i;  // the escaped character itself, read as text
          size_t skip = 0;
          size_t length = utf8Length(text, i, skip);
          if (length == 0) {
            appendUtf8(value, U'\uFFFD');
            i += skip;
          } else {
            value.append(text.substr(i, length));
            i += length;
          }
        }
    }
  }
  i = text.size();
  return fail("a string that the text ends in");
}

std::optional<ScriptString> scriptValue(std::string_view text, size_t at) {
  at = skipSpaces(text, at, true);
  for (std::string_view call : {std::string_view("JsDecode("), std::string_view("htmlDecode(")}) {
    if (!startsWith(text, at, call)) continue;
    size_t quote = skipSpaces(text, at + call.size(), true);
    if (quote >= text.size() || (text[quote] != '\'' && text[quote] != '"')) return std::nullopt;
    ScriptString read = decodeScriptString(text, quote);
    if (read.error.empty()) {
      size_t close = skipSpaces(text, read.end, true);
      if (close < text.size() && text[close] == ')') read.end = close + 1;
    }
    return read;
  }
  if (at >= text.size() || (text[at] != '\'' && text[at] != '"')) return std::nullopt;
  return decodeScriptString(text, at);
}

std::optional<ScriptString> scriptMember(std::string_view text, std::string_view name, size_t from) {
  std::optional<ScriptString> result;
  eachAssignment(text, name, from, [&](size_t value) {
    result = scriptValue(text, value);
    return result.has_value();
  });
  return result;
}

std::optional<long long> scriptNumber(std::string_view text, std::string_view name, size_t from) {
  std::optional<long long> result;
  eachAssignment(text, name, from, [&](size_t at) {
    std::string digits;
    if (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits.size() <= 18)
        digits += text[at++];
    } else if (std::optional<ScriptString> read = scriptValue(text, at); read && read->error.empty()) {
      digits = read->value;
    } else {
      return false;
    }
    if (digits.empty() || digits.size() > 18) return false;
    long long number = 0;
    for (char d : digits) {
      if (d < '0' || d > '9') return false;
      number = number * 10 + (d - '0');
    }
    result = number;
    return true;
  });
  return result;
}

std::string undoubledReferences(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  constexpr std::string_view kDoubled = "&amp;";
  size_t at = 0;
  for (size_t found = html.find(kDoubled); found != std::string_view::npos;
       found = html.find(kDoubled, found + 1)) {
    // "&amp;" before what reads as a reference ("#39;", "lt;", "#x27;"):
    // one '&' too many. Names and numbers are short, so the look is bounded.
    size_t ref = found + kDoubled.size();
    size_t end = ref;
    if (end < html.size() && html[end] == '#') ++end;
    if (end < html.size() && html[end - 1] == '#' && (html[end] == 'x' || html[end] == 'X')) ++end;
    size_t digits = end;
    while (end < html.size() && end - digits < 32 &&
           ((html[end] >= '0' && html[end] <= '9') || (html[end] >= 'a' && html[end] <= 'z') ||
            (html[end] >= 'A' && html[end] <= 'Z')))
      ++end;
    if (end == digits || end >= html.size() || html[end] != ';') continue;
    out.append(html.substr(at, found + 1 - at));  // through the '&'
    at = ref;
  }
  out.append(html.substr(at));
  return out;
}

}  // namespace wxsave
