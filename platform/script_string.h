// The strings of a page's script data as the platform's own script reads
// them: JavaScript string literals ('...' or "..."), bare or as the argument
// of JsDecode(...), decoded as a JavaScript engine decodes them.
//
// What callers can rely on: \xHH, \uHHHH and \u{H...} give their code
// points (so \xE4 is U+00E4, as in JavaScript), a \uD83D\uDE00 pair gives
// the one character it encodes, a lone surrogate or NUL gives U+FFFD, the
// one-letter escapes (\n, \t, \', \", \\ ...) their characters, a backslash
// before a line end joins the lines, and any other escaped character
// itself. Bytes that are no UTF-8 become U+FFFD, so the value is always
// UTF-8. A string that a JavaScript engine would refuse (one that no quote
// closes before a line end or the text's end, an \x or \u escape cut short)
// gives no value but a one-line reason. Each byte is read once; nothing
// throws for any input.
#ifndef WXSAVE_PLATFORM_SCRIPT_STRING_H_
#define WXSAVE_PLATFORM_SCRIPT_STRING_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wxsave {

struct ScriptString {
  std::string value;  // UTF-8
  size_t end = 0;     // past the closing quote, and the call's ')' for JsDecode('...')
  std::string error;  // why there is no value: empty when it was read
};

// The string literal whose opening quote is text[at].
ScriptString decodeScriptString(std::string_view text, size_t at);

// The value that begins at text[at], spaces first: a string literal, or
// JsDecode( one ). Nothing when none begins there.
std::optional<ScriptString> scriptValue(std::string_view text, size_t at);

// The first member or variable `name` from text[from] on that is given a
// string ("name: '...'", "name = JsDecode('...')", "\"name\": \"...\"",
// "var name = htmlDecode(\"...\")"), as scriptValue reads it; a name with
// letters, digits, '_' or '$' right before or after it is another name.
// Only the first such string counts, read or not, so that a page of many
// broken ones costs one pass.
std::optional<ScriptString> scriptMember(std::string_view text, std::string_view name, size_t from = 0);

// The first member `name` from text[from] on that is given a number or a
// string of digits ("name: 10", "name: '10' * 1", "\"name\": \"10\"").
std::optional<long long> scriptNumber(std::string_view text, std::string_view name, size_t from = 0);

// HTML in which the platform doubled the '&' of character references
// ("&amp;lt;" for "&lt;"), with those undone; a lone "&amp;" stays.
std::string undoubledReferences(std::string_view html);

}  // namespace wxsave

#endif  // WXSAVE_PLATFORM_SCRIPT_STRING_H_
