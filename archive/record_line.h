// One line of the archive's record: a saved article as a JSON object.
#ifndef WXSAVE_ARCHIVE_RECORD_LINE_H_
#define WXSAVE_ARCHIVE_RECORD_LINE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wxsave {

// A saved article. File names are relative to the record's folder, with "/"
// between folders.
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
};

// The record as one line of JSON, with its line feed. Members in the order
// above; "video" is null for none, "markdown" left out for none. Text that is no valid UTF-8 is written
// with U+FFFD in its place.
std::string recordLine(const ArticleRecord& record);

// What opening the record keeps of a line.
struct LineSummary {
  std::string key;
  uint32_t date = 0;  // YYYYMMDD as a number; 0 when "date" has another form
};

// Checks `line` (without its line end) as a whole record: a JSON object with
// the members of ArticleRecord, each of its type ("video" a string or null);
// "markdown", a string, may be missing; other members are allowed and ignored. Returns its summary, or
// nothing with `reason` set. Builds no document, so that a long record opens fast.
std::optional<LineSummary> checkRecordLine(std::string_view line, std::string& reason);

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
