// The albums a watching run remembers: FILE.albums beside the record FILE,
// one JSON object per line, appended each time an album's list is walked:
//
//   {"album": LINK, "articles": [KEY, ...], "listed": WHEN, "title": TITLE}
//
// (WHEN in UTC, "2026-08-02T09:30:00Z"; each KEY an article's, see
// archive/article_key.h, in the album's order). The last line of a link
// says its latest title and listing, and its last line with "articles"
// which articles it lists; a line without it (as builds before it wrote
// them, or for an album found but not yet walked) says nothing of them.
// A build that knows no "articles" reads each line as the album line it
// knows. Apart from the record, whose every line an older wxsave reads as
// an article, and written as it is: each line appended and synced, a torn
// last line cut off when the file is opened, the file locked while the
// record is (it is only opened once the record is). Memory holds each
// album once, with the keys of its latest list.
#ifndef WXSAVE_ARCHIVE_ALBUM_MEMORY_H_
#define WXSAVE_ARCHIVE_ALBUM_MEMORY_H_

#include <iosfwd>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/record_file.h"

namespace wxsave {

struct RememberedAlbum {
  std::string link;
  std::string title;   // "" when its list gave none
  std::string listed;  // when its list was last walked
  // The keys of the articles its latest list named, in its order; nothing
  // when no line said.
  std::optional<std::vector<std::string>> articles;
};

class AlbumMemory {
 public:
  // The file of the record `record_path`: that path with ".albums" added.
  static std::string pathFor(const std::string& record_path);

  // Opens (creating it when missing) and locks `path`, and reads it. A torn
  // last line is cut off with one line on `warnings`. Throws "PATH, line
  // N: REASON" for a line that is no album line, and what RecordFile throws.
  AlbumMemory(const std::string& path, std::ostream& warnings);

  // Each album remembered, in the order first remembered, with its latest
  // title and listing, and its latest list's articles.
  const std::vector<RememberedAlbum>& albums() const { return albums_; }

  // The album of `link`, if remembered.
  const RememberedAlbum* find(const std::string& link) const;

  // Appends `album`'s line. Throws when it can't be written; nothing of it
  // stays then.
  void remember(const RememberedAlbum& album);

  // Whether this run remembered a line.
  bool added() const { return added_; }

 private:
  void take(RememberedAlbum album);

  RecordFile file_;
  std::vector<RememberedAlbum> albums_;
  std::unordered_map<std::string, size_t> places_;  // by link, in albums_
  bool added_ = false;
};

}  // namespace wxsave

#endif  // WXSAVE_ARCHIVE_ALBUM_MEMORY_H_
