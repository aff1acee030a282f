// The Markdown writer's working text: two kinds of bytes, so that what the
// writer puts in is never mistaken for the page's text. Text stays as
// written until the last step escapes it (markdown/escape.h), where it is
// known what stands at the start of a line; markup (the syntax this writer
// puts in: markers, delimiters, links, code) is each byte after a kMark
// byte, which no UTF-8 text holds; code's bytes are each after a kCode
// byte, so that no run of delimiters is ever looked for inside code. A
// plain '\n' separates lines and is never text: text's white space is
// collapsed to spaces. So peeling punctuation off emphasis, or escaping
// '|' in a table, never mistakes one for the other.
#ifndef WXSAVE_MARKDOWN_MARKED_H_
#define WXSAVE_MARKDOWN_MARKED_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace wxsave {

constexpr char kMark = '\xFF';
constexpr char kCode = '\xFE';
// Markup of no bytes: keeps an empty line of code from reading as blank.
constexpr char kNothing = '\0';

inline bool isMark(char c) { return c == kMark || c == kCode; }

void addMarkup(std::string& out, std::string_view markup);
std::string markup(std::string_view text);
std::string code(std::string_view text);

// The code point at `s[i]` and its length in bytes (U+FFFD, 1 for a stray
// byte); the one that ends at s[end) (end > 0).
char32_t codePointAt(std::string_view s, size_t i, size_t& length);
char32_t codePointBefore(std::string_view s, size_t end, size_t& length);

bool isAsciiPunctuation(char32_t c);
// What a CommonMark renderer may count as punctuation beside a delimiter
// (0.29's Unicode punctuation and 0.31's symbols too, so emphasis renders in
// either), and as white space (with the spaces a page writes that show as
// one).
bool isPunctuation(char32_t c);
// Of those, what only 0.31 counts (symbols beyond ASCII): 0.29 takes them
// for letters.
bool isSymbol(char32_t c);
bool isSpace(char32_t c);

// The longest run of `c` in `text`.
size_t longestRun(std::string_view text, char c);

// A link destination as CommonMark reads it bare: what would end it or
// change it percent-encoded.
std::string destination(std::string_view url);

// The lines of `s`, split at plain line feeds.
std::vector<std::string_view> linesOf(std::string_view s);

// Where the text of a line begins: past its leading markup (quote markers,
// list markers, indentation), at the first code, image, link or delimiter.
size_t prefixEnd(std::string_view line);
bool markupOnly(std::string_view line);
// Whether a line shows nothing: no text, and no markup but spaces.
bool blank(std::string_view line);

// Lines' text spaces trimmed and runs of them made one, blank lines at the
// ends dropped and runs of them made one; a hard break that ends a
// paragraph, or stands alone, dropped.
std::string normalize(std::string_view s);

// `s` with `first` (markup) before its first line, `rest` before the others
// and `blank_prefix` before blank ones.
std::string prefixed(std::string_view s, std::string_view first, std::string_view rest,
                     std::string_view blank_prefix);

// An item's nested list follows its text with no blank line between, so
// that a list of one-line items stays tight.
std::string tightNested(std::string_view item);

}  // namespace wxsave

#endif  // WXSAVE_MARKDOWN_MARKED_H_
