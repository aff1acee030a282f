// The YAML front matter of an article's Markdown file: what note apps read
// as its properties. Every string is double-quoted and escaped, so that any
// YAML reader takes it back as written, whatever a title holds (": ", "#",
// quotes, a leading "*", line breaks, control characters, invalid UTF-8,
// which becomes U+FFFD); the two times stay bare, read as timestamps.
#ifndef WXSAVE_MARKDOWN_FRONT_MATTER_H_
#define WXSAVE_MARKDOWN_FRONT_MATTER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wxsave {

struct FrontMatter {
  std::string title;
  std::string account;                     // the page's nickname
  std::optional<std::string> author;       // when the page names one
  std::string published;                   // ISO 8601, local time with its offset
  std::string source;                      // the article's link
  std::string created;                     // when saved, UTC
  std::optional<std::string> description;  // the page's msg_desc
  std::vector<std::string> clips;          // file names beside the page
  std::optional<std::string> video;
};

// "---\n", a line per member (empty or missing optional ones left out),
// "---\n".
std::string frontMatter(const FrontMatter& matter);

// `text` as a YAML double-quoted scalar.
std::string yamlQuoted(std::string_view text);

// `seconds` since 1970 as ISO 8601 in the local time zone with its offset
// ("2022-07-31T21:34:31+08:00"); nothing when the system can't convert it.
std::optional<std::string> localIsoTime(int64_t seconds);

// The value of a string that the page's scripts assign to `name`
// (`var name = "..."`, or `htmlDecode("...")`, either quote), its
// JavaScript escapes and character references decoded; nothing when absent.
std::optional<std::string> scriptString(std::string_view page, std::string_view name);

}  // namespace wxsave

#endif  // WXSAVE_MARKDOWN_FRONT_MATTER_H_
