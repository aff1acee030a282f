#include "archive/archive.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>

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

// `record`, unless it is the index's own name, which the end of the run
// would write over it: in any case, since FAT, exFAT and NTFS take
// INDEX.HTML for index.html, or through another name for the same file.
const std::string& notTheIndex(const std::string& record) {
  std::error_code error;
  fs::path index = pathOf(record).parent_path() / "index.html";
  if (asciiLower(utf8Of(pathOf(record).filename())) == "index.html" ||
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
  bool cut = file_.readLines([this, &path](std::string_view text, uint64_t offset, size_t number) {
    if (text.empty()) return;  // a blank line holds no record
    std::string reason;
    std::optional<LineSummary> summary = checkRecordLine(text, reason);
    if (!summary) throw std::runtime_error(path + ", line " + std::to_string(number) + ": " + reason);
    remember(*summary, offset, text.size());
  });
  std::sort(keys_.begin(), keys_.end());
  if (cut)
    warnings << "wxsave: " << path
             << ": its last line was cut short, by a run that ended while writing it; removed it\n";
}

void Archive::remember(const LineSummary& summary, uint64_t offset, size_t length) {
  keys_.push_back(Key{hashOf(summary.key), static_cast<uint32_t>(lines_.size())});
  lines_.push_back(Line{offset, static_cast<uint32_t>(length), summary.date});
}

std::optional<ArticleRecord> Archive::find(const std::string& key) const {
  uint64_t hash = hashOf(key);
  auto [from, to] = std::equal_range(keys_.begin(), keys_.end(), Key{hash, 0});
  for (auto it = from; it != to; ++it) {
    const Line& line = lines_[it->line];
    ArticleRecord record = parseRecordLine(file_.lineAt(line.offset, line.length));
    if (record.key == key) return record;
  }
  return std::nullopt;
}

void Archive::add(ArticleRecord record) {
  record.page.insert(0, prefix_);
  for (std::string& clip : record.clips) clip.insert(0, prefix_);
  if (record.video) record.video->insert(0, prefix_);
  if (record.markdown) record.markdown->insert(0, prefix_);
  std::string text = recordLine(record);
  uint64_t offset = file_.append(text);
  std::string reason;
  std::optional<LineSummary> summary =
      checkRecordLine(std::string_view(text).substr(0, text.size() - 1), reason);
  if (!summary) throw std::logic_error("a record line that reads back as malformed: " + reason);
  Key key{hashOf(summary->key), static_cast<uint32_t>(lines_.size())};
  keys_.insert(std::upper_bound(keys_.begin(), keys_.end(), key), key);
  lines_.push_back(Line{offset, static_cast<uint32_t>(text.size() - 1), summary->date});
  added_ = true;
}

void Archive::writeIndex() const {
  // Newest date first; within a date, in the order recorded.
  std::vector<uint32_t> order(lines_.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [this](uint32_t a, uint32_t b) { return lines_[a].date > lines_[b].date; });
  size_t next = 0;
  writeIndexPage(index_path_, order.size(), [&]() {
    const Line& line = lines_[order[next++]];
    return parseRecordLine(file_.lineAt(line.offset, line.length));
  });
}

}  // namespace wxsave
