// index.html: the archive's front page. A plain HTML file that reads in any
// browser with no network: no script, nothing fetched when it is opened, CJK
// text in the system's own fonts.
#ifndef WXSAVE_ARCHIVE_INDEX_PAGE_H_
#define WXSAVE_ARCHIVE_INDEX_PAGE_H_

#include <functional>
#include <string>
#include <string_view>

#include "archive/record_line.h"

namespace wxsave {

// A relative link to the file `name` ("/" between folders): each segment
// percent-encoded, every byte but ASCII letters, digits and "-._~".
std::string fileLink(std::string_view name);

// Whether the file `name`, relative to a folder, stays inside it on every
// system: no root, host or drive (a leading slash or backslash, a colon),
// no way up. A record written by hand or by another tool may name any.
bool staysInsideFolder(std::string_view name);

// An album of the index: its title, its link as remembered (shown when it
// has no title), the link to give it when that is an album's on the
// platform ("" otherwise: a hand or another tool may write any), and how
// many of the record's saved articles it lists.
struct IndexAlbum {
  std::string title;
  std::string link;
  std::string href;
  size_t count = 0;
};

// The albums of the index, each once: `count` albums from `next`, each
// followed by its articles from `next_article`, in the album's order;
// `articles` of the record's saved articles are in one of them at least.
struct IndexAlbums {
  size_t count = 0;
  size_t articles = 0;
  std::function<IndexAlbum()> next;
  std::function<ArticleRecord()> next_article;
};

// Writes the page as the file `name` (whole or not at all, as every output
// file), listing `count` articles in the order that `next` yields them: the
// date, the title linking the page, each clip and the video linking their
// files, the link on the platform, and for one found gone (a status) the
// platform's notice and the day it was seen. With `albums`, these are the
// articles in no album, and each album comes first: its title, linking the
// album, and its articles, listed as those. Then `gone_count` articles
// found gone before they were saved, from `next_gone`: the link and the
// notice. File names are relative to the page's folder; a notice or an
// album's title longer than any the platform shows is cut. Streams: memory holds one
// article at a time. Throws what `next` throws, or when the file can't be
// written.
void writeIndexPage(const std::string& name, size_t count, const std::function<ArticleRecord()>& next,
                    size_t gone_count = 0, const std::function<ArticleRecord()>& next_gone = {},
                    const IndexAlbums& albums = {});

}  // namespace wxsave

#endif  // WXSAVE_ARCHIVE_INDEX_PAGE_H_
