#include "archive/archive.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <unordered_set>

#include "archive/album_memory.h"
#include "archive/index_page.h"
#include "sys/ascii.h"

namespace wxsave {
namespace {

namespace fs = std::filesystem;

// Paths are UTF-8 everywhere in the program; std::filesystem reads a plain
// string in the system's code page on Windows.
fs::path pathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string utf8Of(const fs::path& path) {
  std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

uint64_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

// How the record's folder reaches the working directory.
std::string prefixFor(const std::string& record) {
  std::error_code error;
  fs::path folder = fs::absolute(pathOf(record), error).parent_path();
  fs::path relative = error ? fs::path() : fs::relative(fs::current_path(), folder, error);
  if (error || relative.empty())
    throw std::runtime_error("cannot archive in " + record +
                             ": no relative path leads from its folder to the working directory");
  return relative == "." ? "" : utf8Of(relative) + "/";
}

// A file's name as Windows reads it: in any case, without its trailing dots
// and spaces, a stream after a colon being that file's ("index.html. " and
// "index.html::$DATA" open index.html).
std::string asWindowsReads(std::string name) {
  name.resize(std::min(name.size(), name.find(':')));
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  return asciiLower(name);
}

// `record`, unless it is the index's own name, which the end of the run
// would write over it: under any name that the system takes for it before
// either exists, or through another name for the same file.
const std::string& notTheIndex(const std::string& record) {
  std::error_code error;
  fs::path index = pathOf(record).parent_path() / "index.html";
  if (asWindowsReads(utf8Of(pathOf(record).filename())) == "index.html" ||
      fs::equivalent(pathOf(record), index, error))
    throw std::runtime_error(record +
                             ": the archive's index is written under that name beside the record; "
                             "give the record another name");
  return record;
}

}  // namespace

Archive::Archive(const std::string& path, std::ostream& warnings)
    : file_(notTheIndex(path)), prefix_(prefixFor(path)) {
  fs::path folder = pathOf(path).parent_path();
  index_path_ = utf8Of(folder / "index.html");
  bool cut = file_.readLines(
      [this, &path](std::string_view text, uint64_t offset, size_t number) {
        if (text.empty()) return;  // a blank line holds no record
        std::string reason;
        std::optional<LineSummary> summary = checkRecordLine(text, reason);
        if (!summary) throw std::runtime_error(path + ", line " + std::to_string(number) + ": " + reason);
        remember(*summary, offset, text.size());
      },
      // A file that is no record is never cut.
      [&path](std::string_view text, size_t number) {
        if (!isCutRecordLine(text))
          throw std::runtime_error(path + ", line " + std::to_string(number) +
                                   ": no line end, and no start of a record line that a run left unfinished");
      });
  std::sort(keys_.begin(), keys_.end());
  std::sort(gone_keys_.begin(), gone_keys_.end());
  if (!lines_.empty() || !gone_lines_.empty()) {
    std::error_code error, index_error;
    fs::file_time_type recorded = fs::last_write_time(pathOf(path), error);
    fs::file_time_type listed = fs::last_write_time(pathOf(index_path_), index_error);
    index_behind_ = !error && (index_error || listed < recorded);
  }
  if (cut)
    warnings << "wxsave: " << path
             << ": its last line was cut short, by a run that ended while writing it; removed it\n";
  // The index links no name that leaves its folder: such a run still saves
  // and records its articles, and the index names their files as text.
  if (prefix_.starts_with("../"))
    warnings << "wxsave: " << path
             << ": the working directory lies outside its folder; index.html will name this run's files "
                "without linking them\n";
}

void Archive::remember(const LineSummary& summary, uint64_t offset, size_t length) {
  std::vector<Line>& lines = summary.gone ? gone_lines_ : lines_;
  std::vector<Key>& keys = summary.gone ? gone_keys_ : keys_;
  keys.push_back(Key{hashOf(summary.key), static_cast<uint32_t>(lines.size())});
  lines.push_back(Line{offset, static_cast<uint32_t>(length), summary.date});
}

ArticleRecord Archive::readLine(const Line& line) const {
  return parseRecordLine(file_.lineAt(line.offset, line.length));
}

std::optional<ArticleRecord> Archive::lookUp(const std::string& key, const std::vector<Line>& lines,
                                             const std::vector<Key>& keys) const {
  auto [from, to] = std::equal_range(keys.begin(), keys.end(), Key{hashOf(key), 0});
  for (auto it = from; it != to; ++it) {
    ArticleRecord record = readLine(lines[it->line]);
    if (record.key == key) return record;
  }
  return std::nullopt;
}

bool Archive::mayHold(const std::string& key) const {
  return std::binary_search(keys_.begin(), keys_.end(), Key{hashOf(key), 0});
}

std::optional<uint32_t> Archive::lineOf(const std::string& key) const {
  auto [from, to] = std::equal_range(keys_.begin(), keys_.end(), Key{hashOf(key), 0});
  for (auto it = from; it != to; ++it)
    if (readLine(lines_[it->line]).key == key) return it->line;
  return std::nullopt;
}

std::optional<ArticleRecord> Archive::find(const std::string& key) const {
  return lookUp(key, lines_, keys_);
}

std::optional<ArticleRecord> Archive::findGone(const std::string& key) const {
  return lookUp(key, gone_lines_, gone_keys_);
}

void Archive::forEachStanding(const std::function<void(const ArticleRecord&)>& visit,
                              const std::string& after_key) const {
  size_t first = 0;
  if (!after_key.empty()) {
    auto [from, to] = std::equal_range(keys_.begin(), keys_.end(), Key{hashOf(after_key), 0});
    for (auto it = from; it != to; ++it)
      if (readLine(lines_[it->line]).key == after_key) first = std::max<size_t>(first, it->line + 1);
  }
  // By index, to the count at the start: `visit` may add to the record.
  for (size_t i = first, count = lines_.size(); i < count; ++i) {  // NOLINT(modernize-loop-convert)
    ArticleRecord record = readLine(lines_[i]);
    if (!findGone(record.key)) visit(record);
  }
}

void Archive::add(ArticleRecord record) {
  if (record.status.empty()) {
    record.page.insert(0, prefix_);
    for (std::string& clip : record.clips) clip.insert(0, prefix_);
    if (record.video) record.video->insert(0, prefix_);
    if (record.markdown) record.markdown->insert(0, prefix_);
  }
  std::string text = recordLine(record);
  uint64_t offset = file_.append(text);
  std::string reason;
  std::optional<LineSummary> summary =
      checkRecordLine(std::string_view(text).substr(0, text.size() - 1), reason);
  if (!summary) throw std::logic_error("a record line that reads back as malformed: " + reason);
  std::vector<Line>& lines = summary->gone ? gone_lines_ : lines_;
  std::vector<Key>& keys = summary->gone ? gone_keys_ : keys_;
  Key key{hashOf(summary->key), static_cast<uint32_t>(lines.size())};
  keys.insert(std::upper_bound(keys.begin(), keys.end(), key), key);
  lines.push_back(Line{offset, static_cast<uint32_t>(text.size() - 1), summary->date});
  added_ = true;
}

// A saved article as the index shows it: with its notice once found gone.
ArticleRecord Archive::standing(uint32_t line) const {
  ArticleRecord record = readLine(lines_[line]);
  if (!gone_lines_.empty()) {
    if (std::optional<ArticleRecord> gone = findGone(record.key)) {
      record.status = gone->status;
      record.notice = gone->notice;
      record.seen = gone->seen;
    }
  }
  return record;
}

void Archive::writeIndex(
    const AlbumMemory* albums,
    const std::function<std::optional<std::string>(const std::string&)>& album_link) const {
  // The saved articles each album lists, once each, in its order.
  std::vector<std::vector<uint32_t>> album_lines;
  std::vector<bool> in_album;
  size_t in_albums = 0;
  if (albums != nullptr && !albums->albums().empty()) {
    in_album.resize(lines_.size());
    album_lines.reserve(albums->albums().size());
    std::unordered_set<uint32_t> listed;
    // A key looked up once per album: each look-up reads its line from the
    // record, and a line written by hand may name one key a million times.
    std::unordered_set<std::string_view> looked_up;
    for (const RememberedAlbum& album : albums->albums()) {
      std::vector<uint32_t>& lines = album_lines.emplace_back();
      if (!album.articles) continue;
      listed.clear();
      looked_up.clear();
      for (const std::string& key : *album.articles) {
        if (!mayHold(key) || !looked_up.insert(key).second) continue;
        std::optional<uint32_t> line = lineOf(key);
        if (!line || !listed.insert(*line).second) continue;
        lines.push_back(*line);
        if (!in_album[*line]) ++in_albums;
        in_album[*line] = true;
      }
    }
  }
  // Newest date first; within a date, in the order recorded.
  std::vector<uint32_t> order;
  order.reserve(lines_.size() - in_albums);
  for (uint32_t i = 0; i < lines_.size(); ++i)
    if (in_album.empty() || !in_album[i]) order.push_back(i);
  std::stable_sort(order.begin(), order.end(),
                   [this](uint32_t a, uint32_t b) { return lines_[a].date > lines_[b].date; });
  // Found gone before it was saved: once per article, in the order found.
  std::vector<uint32_t> gone_only;
  std::set<std::string> listed;
  for (uint32_t i = 0; i < gone_lines_.size(); ++i) {
    ArticleRecord gone = readLine(gone_lines_[i]);
    if (!find(gone.key) && listed.insert(gone.key).second) gone_only.push_back(i);
  }
  size_t next = 0, next_gone = 0, next_album = 0, next_in_album = 0;
  IndexAlbums index_albums;
  index_albums.count = album_lines.size();
  index_albums.articles = in_albums;
  index_albums.next = [&]() {
    const RememberedAlbum& album = albums->albums()[next_album];
    next_in_album = 0;
    std::optional<std::string> link = album_link ? album_link(album.link) : std::nullopt;
    return IndexAlbum{album.title, album.link, link.value_or(""), album_lines[next_album++].size()};
  };
  index_albums.next_article = [&]() { return standing(album_lines[next_album - 1][next_in_album++]); };
  writeIndexPage(
      index_path_, order.size(), [&]() { return standing(order[next++]); }, gone_only.size(),
      [&]() { return readLine(gone_lines_[gone_only[next_gone++]]); }, index_albums);
}

}  // namespace wxsave
