// The albums a watching run remembers: FILE.albums beside the record FILE,
// one JSON object per line, {"album": LINK, "title": TITLE, "listed": WHEN}
// (WHEN in UTC, "2026-08-02T09:30:00Z"), appended each time an album's list
// is walked; the last line of a link says its latest title and listing.
// Apart from the record, whose every line an older wxsave reads as an
// article, and written as it is: each line appended and synced, a torn
// last line cut off when the file is opened, the file locked while the
// record is (it is only opened once the record is).
#ifndef WXSAVE_ARCHIVE_ALBUM_MEMORY_H_
#define WXSAVE_ARCHIVE_ALBUM_MEMORY_H_

#include <iosfwd>
#include <string>
#include <vector>

#include "archive/record_file.h"

namespace wxsave {

struct RememberedAlbum {
  std::string link;
  std::string title;   // "" when its list gave none
  std::string listed;  // when its list was last walked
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
  // title and listing.
  const std::vector<RememberedAlbum>& albums() const { return albums_; }

  // Appends `album`'s line. Throws when it can't be written; nothing of it
  // stays then.
  void remember(const RememberedAlbum& album);

 private:
  void take(RememberedAlbum album);

  RecordFile file_;
  std::vector<RememberedAlbum> albums_;
};

}  // namespace wxsave

#endif  // WXSAVE_ARCHIVE_ALBUM_MEMORY_H_
