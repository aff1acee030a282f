// One line of the archive's record: a saved article as a JSON object, or an
// article found gone from the platform (a line with "status").
#ifndef WXSAVE_ARCHIVE_RECORD_LINE_H_
#define WXSAVE_ARCHIVE_RECORD_LINE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wxsave {

// A saved article, or one found gone: with a status, a line holds only key,
// link, status, notice and seen. File names are relative to the record's
// folder, with "/" between folders.
struct ArticleRecord {
  std::string key;    // articleKey of the link
  std::string link;   // the request link
  std::string date;   // YYYY-MM-DD, as in the file names
  std::string title;  // as the page declares it
  std::string page;   // DATE_TITLE.html
  std::vector<std::string> clips;
  std::optional<std::string> video;
  std::string saved;  // when it was recorded, UTC, RFC 3339: 2026-12-16T20:11:11Z
  std::optional<std::string> markdown = std::nullopt;  // DATE_TITLE.md, saved with --markdown
  // Found gone: "deleted" or "removed", empty for an article saved.
  std::string status = {};
  std::string notice = {};  // the platform's words: 该内容已被发布者删除
  std::string seen = {};    // when it was found gone, as `saved`
};

// The record as one line of JSON, with its line feed. Members in the order
// above; "video" is null for none, "markdown" left out for none. An article
// found gone has key, link, status, notice and seen only. Text that is no
// valid UTF-8 is written with U+FFFD in its place.
std::string recordLine(const ArticleRecord& record);

// What opening the record keeps of a line.
struct LineSummary {
  std::string key;
  uint32_t date = 0;  // YYYYMMDD as a number; 0 when "date" has another form
  bool gone = false;  // a line with "status": the article found gone
};

// Checks `line` (without its line end) as a whole record: a JSON object with
// the members of a saved article, each of its type ("video" a string or
// null, "markdown" a string that may be missing); or, with "status"
// ("deleted" or "removed"), strings "key", "link", "notice" and "seen". Other
// members are allowed and ignored. Returns its summary, or nothing with
// `reason` set. Builds no document, so that a long record opens fast.
std::optional<LineSummary> checkRecordLine(std::string_view line, std::string& reason);

// Whether `text`, a last line without its line end, is what a run that ended
// while writing a record line leaves of it: a JSON object whose first member
// is "key", cut short anywhere up to its line end. Anything else is no line
// of a record, whatever its end.
bool isCutRecordLine(std::string_view text);

// Whether `line` is in the exact form that recordLine writes, which
// checkRecordLine and parseRecordLine read by a pattern and the string
// tokens that it bounds instead of as JSON: several times as fast.
bool isWrittenForm(std::string_view line);

// The record that `line` holds. Throws std::invalid_argument with the reason
// when it holds none.
ArticleRecord parseRecordLine(std::string_view line);

// `now` as RFC 3339 in UTC, to the second.
std::string utcTimestamp(std::int64_t now);

}  // namespace wxsave

#endif  // WXSAVE_ARCHIVE_RECORD_LINE_H_
