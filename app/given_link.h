// A link as the user hands it over, typed at the prompt or given on the
// command line: the white space a paste brings taken away, and the mark of
// a link that the shell cut short.
#ifndef WXSAVE_APP_GIVEN_LINK_H_
#define WXSAVE_APP_GIVEN_LINK_H_

#include <optional>
#include <string_view>

namespace wxsave {

// `text` without the white space that terminals, chat clients and editors
// put around a pasted link: ASCII's and the rest of Unicode's (the no-break
// and ideographic spaces most often), and a byte order mark. None of it can
// stand in a URL, so taking it away never changes a link.
std::string_view trimLinkSpace(std::string_view text);

// What `link` lacks when it is what a shell left of a link after taking an
// unquoted "&" for the end of the command: "mid or idx" for an article link
// (http or https, `article_host`, the path "/s") with `__biz` but without
// `mid` or `idx` ("...?__biz=X==&mid=M&idx=1&sn=S" cut at its first "&");
// "album_id" for an album link (the path kAlbumPath) with `__biz` but no
// `album_id`. The platform answers either with a page of no article.
// Nothing for a whole link, another page or host, or what is no URL. The
// link is read as the run reads it: "&amp;" (a link copied from a page's
// source) is "&".
std::optional<std::string_view> cutLinkLacks(std::string_view link, std::string_view article_host);

}  // namespace wxsave

#endif  // WXSAVE_APP_GIVEN_LINK_H_
