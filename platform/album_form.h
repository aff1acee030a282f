// What the program knows of the platform's albums: the link of an album, the
// URL of each of its list pages and the form of their answers. All of it is
// here, so that a change of the platform's is met in this one file, but for
// the list's endpoint, which the run's Platform gives (platform/platform.h), so
// that tests can point it at loopback.
#ifndef WXSAVE_PLATFORM_ALBUM_FORM_H_
#define WXSAVE_PLATFORM_ALBUM_FORM_H_

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/platform.h"

namespace wxsave {

// An album, as its link names it: the account's __biz and the album_id,
// percent-decoded.
struct Album {
  std::string biz;
  std::string album_id;
};

// The album of `link` (character references decoded first, so that a link
// copied from a page's markup is one too): an http or https link to
// `article_host` with the path kAlbumPath and a non-empty __biz and album_id.
// Nothing for any other link, and for what is no URL.
std::optional<Album> albumOf(std::string_view link, std::string_view article_host);

// The one link of `album` that the program writes (and remembers): an https
// link to `article_host`, its values percent-encoded, so that every link
// that names the album comes to the same text.
std::string albumLink(const Album& album, std::string_view article_host);

// Where the list goes on: the msgid and itemidx of the last item of a page,
// as decimal text.
struct AlbumCursor {
  std::string msgid;
  std::string itemidx;
  bool operator==(const AlbumCursor&) const = default;
  bool operator<(const AlbumCursor& other) const {
    return std::tie(msgid, itemidx) < std::tie(other.msgid, other.itemidx);
  }
};

// The URL of the album's first list page, or of the page after `after`.
// Every value is percent-encoded, so that no value of a hostile answer can
// add a parameter.
std::string albumListUrl(const Platform& platform, const Album& album,
                         const std::optional<AlbumCursor>& after);

struct AlbumItem {
  std::optional<std::string> url;  // as the answer writes it, when a string
};

struct AlbumListPage {
  std::vector<AlbumItem> items;      // in the album's order
  std::optional<AlbumCursor> last;   // of the last item, when it gives both
  bool continues = false;            // continue_flag is "1" (or 1)
  std::optional<std::string> title;  // base_info's title, when a string
};

// Reads one list page's answer: a JSON object whose getalbum_resp holds
// article_list (a list of items, or one item as itself; missing or null for
// none), continue_flag and base_info, whose title names the album; numbers may come as strings. Fails with a
// one-line message naming `url` when the answer is not JSON, not an object,
// has a base_resp.ret other than 0, has no getalbum_resp object, or an
// article_list that is neither a list nor an item.
AlbumListPage readAlbumListPage(std::string_view answer, const std::string& url);

}  // namespace wxsave

#endif  // WXSAVE_PLATFORM_ALBUM_FORM_H_
