// The archive: the record of the articles saved so far (JSON Lines, one
// object per article; see archive/record_line.h), consulted before an
// article is fetched and added to once all of its files are named, and its
// front page, index.html beside the record. An article found gone from the
// platform (deleted, removed) gets a line of its own; its files, if it was
// saved, stay as they are.
//
// What callers can rely on: the record is locked for the whole run, so two
// runs never share it; a line is appended and synced only for an article
// whose files are all on disk under their names, so an article that failed,
// went to a fallback file or was interrupted (by a signal, SIGKILL included)
// is tried again by the next run; lines are never rewritten, and a torn last
// line is cut off when the record is opened, only when it is the start of a
// record line: any other file is refused and left as it was, as is anything
// but a regular file. Memory grows by a few tens of bytes per recorded
// article: the record is read again for the index.
#ifndef WXSAVE_ARCHIVE_ARCHIVE_H_
#define WXSAVE_ARCHIVE_ARCHIVE_H_

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "archive/record_file.h"
#include "archive/record_line.h"

namespace wxsave {

class AlbumMemory;

class Archive {
 public:
  // Opens (creating it when missing), locks and checks the record `path`.
  // A torn last line is cut off with one line on `warnings`. Throws, before
  // anything is fetched, when the record is in use, is no regular file,
  // can't be read or written, or holds a malformed line, or ends in one
  // without a line end that is no record line's start ("PATH, line N:
  // REASON"). A working directory outside the record's folder is one line
  // on `warnings`: the index names that run's files without linking them.
  Archive(const std::string& path, std::ostream& warnings);

  // The saved article of `key` (see archive/article_key.h), if any.
  std::optional<ArticleRecord> find(const std::string& key) const;

  // The line of `key` found gone (status, notice, seen), if any.
  std::optional<ArticleRecord> findGone(const std::string& key) const;

  // Calls `visit` with each saved article not found gone, in record order,
  // as the record stood when it was opened; `visit` may record what it
  // finds gone. With `after_key`, only those after the saved article of that
  // key, or all when the record holds none. Memory holds one article at a
  // time.
  void forEachStanding(const std::function<void(const ArticleRecord&)>& visit,
                       const std::string& after_key = "") const;

  // Records an article. Its file names are the names in the working
  // directory; the record keeps them relative to its own folder. An article
  // with a status is recorded as found gone. Throws when the line can't be
  // written; nothing of it stays then.
  void add(ArticleRecord record);

  // Whether this run recorded an article, saved or gone.
  bool added() const { return added_; }

  // Whether index.html lags behind the record as it was opened: missing or
  // older than a record that holds lines, as a run that a signal ended
  // leaves it (a recheck stopped between two pages, say).
  bool indexBehind() const { return index_behind_; }

  // Writes index.html in the record's folder, whole or not at all: every
  // saved article, newest first, each found gone with its notice; then those
  // found gone before they were saved. With `albums`, each album it
  // remembers comes first, in the order first remembered, with the saved
  // articles of its latest list in the album's order (an article in two
  // albums under both), linking the album only when `album_link` gives
  // its link (an album's on the platform); the list of every article holds
  // those in no album then. Memory grows by 4 bytes per article an album
  // lists. Throws when it can't be written.
  void writeIndex(const AlbumMemory* albums = nullptr,
                  const std::function<std::optional<std::string>(const std::string&)>& album_link = {}) const;

  // Throws RecordReplaced when the record's name no longer names the file
  // this run holds (see RecordFile::checkNamed).
  void checkNamed() const { file_.checkNamed(); }

  const std::string& indexPath() const { return index_path_; }

  const std::string& path() const { return file_.path(); }

 private:
  struct Line {
    uint64_t offset;
    uint32_t length;
    uint32_t date;  // YYYYMMDD
  };
  struct Key {
    uint64_t hash;
    uint32_t line;
    bool operator<(const Key& other) const { return hash < other.hash; }
  };

  void remember(const LineSummary& summary, uint64_t offset, size_t length);
  ArticleRecord readLine(const Line& line) const;
  // Whether a saved article's key hashes as `key` does: false says no line
  // holds it, without reading one.
  bool mayHold(const std::string& key) const;
  std::optional<uint32_t> lineOf(const std::string& key) const;
  ArticleRecord standing(uint32_t line) const;
  std::optional<ArticleRecord> lookUp(const std::string& key, const std::vector<Line>& lines,
                                      const std::vector<Key>& keys) const;

  RecordFile file_;
  std::string prefix_;  // from the record's folder to the working directory, "" or ending in "/"
  std::string index_path_;
  std::vector<Line> lines_;  // in record order
  std::vector<Key> keys_;    // sorted by hash
  // The lines of articles found gone, apart: few, and never an article saved.
  std::vector<Line> gone_lines_;
  std::vector<Key> gone_keys_;
  bool added_ = false;
  bool index_behind_ = false;
};

}  // namespace wxsave

#endif  // WXSAVE_ARCHIVE_ARCHIVE_H_
