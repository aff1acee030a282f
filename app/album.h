// An album link's articles: every article link of an album, in the album's
// order, read from its list pages and never from the album's own page.
#ifndef WXSAVE_APP_ALBUM_H_
#define WXSAVE_APP_ALBUM_H_

#include <cstddef>
#include <string>
#include <vector>

#include "app/run.h"
#include "platform/album_form.h"

namespace wxsave {

struct AlbumLimits {
  size_t pages = 1000;  // list pages asked for at most
};

// Follows the album's list from its first page while a page continues, and
// ends at a page that lists nothing, at a page whose last item repeats a
// cursor already followed (its items are not taken again), or after
// `limits.pages` pages (with one line). Each list page is asked for with
// the start-page profile, at the pace of session.list_pages: after the
// run's previous list page arrived, whatever album that was. An item without a usable url
// (an http or https link to the article host with the path /s and a query,
// with no space or control character once its character references are
// decoded) gets one line and is left out. Throws, naming the list page, when one
// can't be fetched or read (see readAlbumListPage), or when a page that
// continues gives no cursor to go on from; a VerificationWall
// (platform/refusal.h) when the platform's verification answers in its place.
// With `title`, the album's title as its first list page gives it, or "".
std::vector<std::string> albumLinks(const Album& album, Session& session, const AlbumLimits& limits = {},
                                    std::string* title = nullptr);

}  // namespace wxsave

#endif  // WXSAVE_APP_ALBUM_H_
