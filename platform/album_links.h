// The albums a page links to, wherever it writes an album's link as a URL:
// an anchor's href, any other attribute (data-url...), or a string in a
// script, such as the album data (appmsgalbuminfo) that an article in an
// album carries.
#ifndef WXSAVE_PLATFORM_ALBUM_LINKS_H_
#define WXSAVE_PLATFORM_ALBUM_LINKS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/album_form.h"

namespace wxsave {

// Every album of `page` in the order its links first come, each once: a
// link absolute (http or https), protocol-relative ("//HOST/mp/...") or
// host-relative ("/mp/appmsgalbum?__biz=...&album_id=..."), to
// `article_host`, read after the page's character references and the
// scripts' escapes of "&" and "/" (\x26, \u0026, \/) are undone. A link to
// another host is none.
std::vector<Album> findAlbums(std::string_view page, std::string_view article_host);

// The account (`__biz`) of an article page, which its link need not name
// (the short form, /s/CODE): the one of the link in the page's first
// og:url meta, as the platform writes every article page; none without it.
std::optional<std::string> pageAccount(std::string_view page);

}  // namespace wxsave

#endif  // WXSAVE_PLATFORM_ALBUM_LINKS_H_
