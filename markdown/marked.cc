#include "markdown/marked.h"

#include <algorithm>
#include <iterator>

namespace wxsave {

void addMarkup(std::string& out, std::string_view markup) {
  for (char c : markup) {
    out += kMark;
    out += c;
  }
}

std::string markup(std::string_view text) {
  std::string out;
  addMarkup(out, text);
  return out;
}

std::string code(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += kCode;
    out += c;
  }
  return out;
}

char32_t codePointAt(std::string_view s, size_t i, size_t& length) {
  auto byte = static_cast<unsigned char>(s[i]);
  length = 1;
  if (byte < 0x80) return byte;
  size_t n = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return 0xFFFD;
  char32_t c = byte & (0x3F >> (n - 1));
  for (size_t k = 1; k < n; ++k) {
    auto next = static_cast<unsigned char>(s[i + k]);
    if ((next & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (next & 0x3F);
  }
  length = n;
  return c;
}

char32_t codePointBefore(std::string_view s, size_t end, size_t& length) {
  size_t begin = end - 1;
  while (begin > 0 && end - begin < 4 && (static_cast<unsigned char>(s[begin]) & 0xC0) == 0x80) --begin;
  char32_t c = codePointAt(s, begin, length);
  if (begin + length != end) {
    length = 1;
    return 0xFFFD;
  }
  return c;
}

bool isAsciiPunctuation(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

namespace {

struct PunctuationRange {
  char32_t first;
  char32_t last;
  bool symbol;
};

constexpr PunctuationRange kPunctuation[] = {
#include "markdown/punctuation_table.inc"
};

// The range of the table that holds `c`; nullptr for none.
const PunctuationRange* punctuationRange(char32_t c) {
  const PunctuationRange* end = std::end(kPunctuation);
  const PunctuationRange* range = std::upper_bound(
      std::begin(kPunctuation), end, c, [](char32_t x, const PunctuationRange& r) { return x < r.first; });
  if (range == std::begin(kPunctuation) || c > std::prev(range)->last) return nullptr;
  return std::prev(range);
}

}  // namespace

bool isPunctuation(char32_t c) { return isAsciiPunctuation(c) || punctuationRange(c) != nullptr; }

bool isSymbol(char32_t c) {
  if (isAsciiPunctuation(c)) return false;
  const PunctuationRange* range = punctuationRange(c);
  return range != nullptr && range->symbol;
}

bool isSpace(char32_t c) {
  return c == ' ' || c == '\t' || c == 0xA0 || c == 0x1680 || c == 0x3000 || c == 0x200B || c == 0xFEFF ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F;
}

size_t longestRun(std::string_view text, char c) {
  size_t longest = 0;
  size_t run = 0;
  for (char x : text) {
    run = x == c ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

std::string destination(std::string_view url) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : url) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '(' || c == ')' || c == '<' || c == '>' || c == '\\') {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string_view> linesOf(std::string_view s) {
  std::vector<std::string_view> lines;
  size_t from = 0;
  for (;;) {
    size_t end = s.find('\n', from);
    lines.push_back(s.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
    if (end == std::string_view::npos) return lines;
    from = end + 1;
  }
}

// Where the text of a line begins: past its leading markup (quote markers,
// list markers, indentation).
size_t prefixEnd(std::string_view line) {
  size_t at = 0;
  // Code, an image, a link or a delimiter begins the text: the space after
  // it is the page's.
  while (at + 1 < line.size() && line[at] == kMark &&
         std::string_view("![*_~&").find(line[at + 1]) == std::string_view::npos)
    at += 2;
  return at;
}

bool markupOnly(std::string_view line) {
  for (size_t at = 0; at < line.size(); at += 2)
    if (!isMark(line[at])) return false;
  return true;
}

// Whether a line shows nothing: no text, and no markup but spaces.
bool blank(std::string_view line) {
  for (size_t at = 0; at < line.size(); at += 2) {
    if (line[at] != kMark || at + 1 >= line.size()) return false;
    if (line[at + 1] != ' ') return false;
  }
  return true;
}

namespace {

// One line's text spaces trimmed at both ends (past its leading markup) and
// runs of them made one.
std::string tidyLine(std::string_view line) {
  std::string out;
  size_t at = prefixEnd(line);
  out.append(line.substr(0, at));
  bool text_started = false;
  bool pending_space = false;
  while (at < line.size()) {
    if (isMark(line[at])) {
      if (pending_space) out += ' ';
      pending_space = false;
      out.append(line.substr(at, 2));
      at += 2;
      text_started = true;
      continue;
    }
    size_t length = 0;
    char32_t c = codePointAt(line, at, length);
    if (isSpace(c)) {
      if (text_started) pending_space = true;
    } else {
      if (pending_space) out += ' ';
      pending_space = false;
      out.append(line.substr(at, length));
      text_started = true;
    }
    at += length;
  }
  return out;
}

}  // namespace

// Line by line, holding only the last line kept: whether it ends a
// paragraph is known by the next one.
std::string normalize(std::string_view s) {
  std::string out;
  bool pending_blank = false;
  std::string held;
  bool holding = false;
  auto write_held = [&](bool ends_paragraph) {
    if (ends_paragraph && held.size() >= 2 && std::string_view(held).substr(held.size() - 2) == "\xFF\\")
      held.resize(held.size() - 2);
    if (!out.empty()) out += pending_blank ? "\n\n" : "\n";
    pending_blank = false;
    out += held;
    holding = false;
  };
  size_t from = 0;
  while (from <= s.size()) {
    size_t end = s.find('\n', from);
    if (end == std::string_view::npos) end = s.size();
    std::string tidy = tidyLine(s.substr(from, end - from));
    from = end + 1;
    std::string_view text(tidy);
    // A line of nothing but a hard break: the break before it stands.
    if (text.size() >= 2 && text.substr(text.size() - 2) == std::string_view("\xFF\\", 2) &&
        markupOnly(text) && blank(text.substr(0, text.size() - 2)))
      continue;
    bool is_blank = blank(tidy);
    if (holding) write_held(is_blank);
    if (is_blank) {
      pending_blank = !out.empty();
      continue;
    }
    held = std::move(tidy);
    holding = true;
  }
  if (holding) write_held(true);
  return out;
}

// `s` with `prefix` (markup) before each line, `blank_prefix` before blank
// ones.
std::string prefixed(std::string_view s, std::string_view first, std::string_view rest,
                     std::string_view blank_prefix) {
  std::string out;
  bool is_first = true;
  for (std::string_view line : linesOf(s)) {
    if (!is_first) out += '\n';
    if (line.empty())
      out += is_first ? first : blank_prefix;
    else
      out.append(is_first ? first : rest).append(line);
    is_first = false;
  }
  return out;
}

std::string tightNested(std::string_view item) {
  std::string out;
  std::vector<std::string_view> lines = linesOf(item);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view next = i + 1 < lines.size() ? lines[i + 1] : std::string_view();
    bool marker =
        next.size() >= 2 && isMark(next[0]) && (next[1] == '-' || (next[1] >= '0' && next[1] <= '9'));
    if (lines[i].empty() && i > 0 && marker) continue;
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace wxsave
