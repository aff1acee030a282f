// A link as the user hands it over, typed at the prompt or given on the
// command line: the white space a paste brings taken away, and the mark of
// a link that the shell cut short.
#ifndef WXSAVE_APP_GIVEN_LINK_H_
#define WXSAVE_APP_GIVEN_LINK_H_

#include <string_view>

namespace wxsave {

// `text` without the white space that terminals, chat clients and editors
// put around a pasted link: ASCII's and the rest of Unicode's (the no-break
// and ideographic spaces most often), and a byte order mark. None of it can
// stand in a URL, so taking it away never changes a link.
std::string_view trimLinkSpace(std::string_view text);

// Whether `link` is an article link (http or https, `article_host`, the path
// "/s") whose query has `__biz` but lacks `mid` or `idx`: what is left of
// "...?__biz=X==&mid=M&idx=1&sn=S" when a shell took an unquoted "&" for the
// end of the command. The platform answers such a link with a page of no
// article. False for what is no URL.
bool looksCut(std::string_view link, std::string_view article_host);

}  // namespace wxsave

#endif  // WXSAVE_APP_GIVEN_LINK_H_
