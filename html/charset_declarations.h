// A page's own charset declarations made to name what wxsave writes: UTF-8.
// The text of every saved page is UTF-8 whatever the charset it arrived in,
// and a browser opening the file decodes it by the page's <meta>: one that
// still named GBK showed mojibake, and one that named ISO-2022-JP made the
// browser drop escape bytes that had split a tag the program never saw.
#ifndef WXSAVE_HTML_CHARSET_DECLARATIONS_H_
#define WXSAVE_HTML_CHARSET_DECLARATIONS_H_

#include <string>
#include <string_view>

namespace wxsave {

// Whether `label` names UTF-8 to a browser (a WHATWG label of UTF-8, in any
// case, white space around it ignored).
bool isUtf8Label(std::string_view label);

// `page` with each <meta> declaration of a charset other than UTF-8 naming
// "utf-8" in its place: a `charset` attribute's value, and the charset in
// the `content` of an `http-equiv="Content-Type"`, as a browser extracts it.
// Only tags a browser reads as tags count (html/scanner.h), and those in a
// <noscript>, which a browser's look for the charset reads as markup: a
// declaration in a comment, a script or other text stays as written. Nothing else
// changes, so a page that declares UTF-8, or no charset, comes back byte
// for byte. Linear in the page's length; never throws for any page.
std::string withUtf8Declarations(std::string page);

}  // namespace wxsave

#endif  // WXSAVE_HTML_CHARSET_DECLARATIONS_H_
