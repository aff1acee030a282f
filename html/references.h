// Decoding of HTML character references, by the HTML5 rules.
#ifndef WXSAVE_HTML_REFERENCES_H_
#define WXSAVE_HTML_REFERENCES_H_

#include <string>
#include <string_view>

namespace wxsave {

// Decodes an attribute value (the links of a page are href values): named
// references, and decimal and hexadecimal ones, with the HTML5 replacements
// for NUL, 0x80-0x9F, surrogates and values past U+10FFFF. A legacy name
// without its semicolon (longest name first) decodes unless '=' or an ASCII
// letter or digit follows it. Text that is no reference stays as it is.
// `text` and the result are UTF-8.
std::string decodeHtmlReferences(std::string_view text);

// Appends the UTF-8 of `c`, a Unicode scalar value (no surrogate, at most
// U+10FFFF).
void appendUtf8(std::string& out, char32_t c);

}  // namespace wxsave

#endif  // WXSAVE_HTML_REFERENCES_H_
