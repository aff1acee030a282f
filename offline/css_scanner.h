// The places where a stylesheet (or a style attribute) asks for another
// resource, read by the CSS tokenizer's rules: url(...) quoted or not, with
// its escapes decoded, and @import with a string or url(...), outside
// comments and strings. One pass, linear in the text's length; never throws
// for any input.
#ifndef WXSAVE_OFFLINE_CSS_SCANNER_H_
#define WXSAVE_OFFLINE_CSS_SCANNER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wxsave {

struct CssReference {
  enum class Kind {
    url,     // url(...) outside an @import: an image or a font
    import,  // the stylesheet of a top-level @import
  };
  Kind kind = Kind::url;
  size_t begin = 0;  // the whole url(...) token, or the @import's string token
  size_t end = 0;
  std::string url;  // as the stylesheet means it, escapes decoded; never empty
  // import: the whole rule, from its '@' to past its ';' (or the text's
  // end), and what follows the URL in it (layer, supports(), media), trimmed.
  size_t rule_begin = 0;
  size_t rule_end = 0;
  std::string condition;
};

// In text order, the first `most` of them. `declarations` reads a style
// attribute's value, where @import means nothing. An @import that a '{' or
// '}' interrupts is none.
std::vector<CssReference> findCssReferences(std::string_view css, bool declarations = false,
                                            size_t most = SIZE_MAX);

// A fetched stylesheet's bytes as UTF-8 text, its charset chosen as a
// browser chooses it: a byte order mark, else the response's charset, else
// an @charset rule at its very start, else UTF-8. The byte order mark and
// the @charset rule are not part of the text.
std::string stylesheetText(std::string bytes, const std::optional<std::string>& response_charset);

// `text` as a CSS string, quoted, that a browser reads back as `text`.
std::string cssString(std::string_view text);

}  // namespace wxsave

#endif  // WXSAVE_OFFLINE_CSS_SCANNER_H_
