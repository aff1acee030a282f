/*
 * Turns the writer's working text into Markdown bytes one line at a time. Each line's prefix, up
 * to prefixEnd, is copied a byte pair at a time. The rest is copied with a backslash before each
 * byte that CommonMark or GFM would read as syntax. A byte that isMark accepts, together with the
 * byte after it, is copied as it stands. The checks that hold only at a line's start come first,
 * worked out from the plain text before the line's first 0xFF or 0xFE byte. One pass then writes
 * the line.
 */
#include "markdown/escape.h"

#include "markdown/marked.h"

namespace wxsave {

std::string escapedMarkdown(std::string_view marked) {
  std::string_view s = marked;
  std::string out;
  out.reserve(s.size());
  for (std::string_view line : linesOf(s)) {
    size_t start = prefixEnd(line);
    // The prefix is read in byte pairs, and only each pair's second byte is written, unless that
    // byte is kNothing.
    for (size_t at = 0; at < start; at += 2)
      if (line[at + 1] != kNothing) out += line[at + 1];
    // What only the start of a line makes syntax.
    std::string_view text = line.substr(start);
    size_t first_markup = text.find_first_of(std::string_view("\xFF\xFE", 2));
    std::string_view plain = text.substr(0, first_markup);
    bool escape_first = false;
    size_t escape_at = std::string_view::npos;
    if (!plain.empty()) {
      char c = plain[0];
      char next = plain.size() > 1 ? plain[1] : ' ';
      if (c == '#' || c == '>' || c == '=' || ((c == '-' || c == '+') && (next == ' ' || next == '\t')))
        escape_first = true;
      // A setext underline, or a table's delimiter row (`:-: | ---`) that
      // would make the line above it a table's header.
      if (plain.find_first_not_of("-=:| \t") == std::string_view::npos &&
          first_markup == std::string_view::npos &&
          (plain.find_first_of("-=") != std::string_view::npos || c != ':'))
        escape_first = true;
      // A run of up to 10 leading digits, then '.' or ')', then a space, a tab or the end gets its
      // '.' or ')' escaped: "1. item" gives digits = 1 and escape_at = 1, written "1\. item".
      size_t digits = 0;
      while (digits < plain.size() && digits < 10 && plain[digits] >= '0' && plain[digits] <= '9') ++digits;
      if (digits > 0 && digits < plain.size() && (plain[digits] == '.' || plain[digits] == ')') &&
          (digits + 1 == plain.size() || plain[digits + 1] == ' ' || plain[digits + 1] == '\t'))
        escape_at = digits;
    }
    for (size_t at = 0; at < text.size(); ++at) {
      char c = text[at];
      if (isMark(c)) {
        if (at + 1 < text.size() && text[at + 1] != kNothing) out += text[at + 1];
        ++at;
        continue;
      }
      char before = at > 0 ? text[at - 1] : ' ';
      // Markup next to text is its byte after the mark: a delimiter or a
      // character reference that a backslash before it would escape.
      char after = at + 1 < text.size() ? text[at + 1] : ' ';
      // When the next byte is a mark, the byte that counts is the one after the mark, or a space
      // when that byte is kNothing or past the end.
      if (isMark(after)) after = at + 2 < text.size() && text[at + 2] != kNothing ? text[at + 2] : ' ';
      auto alnum = [](char x) {
        return (x >= 'a' && x <= 'z') || (x >= 'A' && x <= 'Z') || (x >= '0' && x <= '9');
      };
      // escape_first applies only to the text's first byte, and escape_at only to the '.' or ')'
      // after the digits.
      bool escape = (at == 0 && escape_first) || at == escape_at;
      switch (c) {
        case '*':
        case '`':
        case '[':
        case ']':
        case '~':
          escape = true;
          break;
        case '_':
          // An underscore between two ASCII letters or digits, as in snake_case, stays bare; "_x"
          // or "x_" gets a backslash.
          escape = escape || !(alnum(before) && alnum(after));
          break;
        case '\\':
          // A backslash is escaped before ASCII punctuation, which it would otherwise escape, and
          // at the text's end.
          escape = escape || isAsciiPunctuation(static_cast<unsigned char>(after)) || at + 1 == text.size();
          break;
        case '<':
          escape = escape || alnum(after) || after == '/' || after == '!' || after == '?';
          break;
        case '&':
          escape = escape || alnum(after) || after == '#';
          break;
        default:
          break;
      }
      if (escape) out += '\\';
      out += c;
    }
    out += '\n';
  }
  return out;
}

}  // namespace wxsave
