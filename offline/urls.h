// URLs of an offline page, through libcurl's URL API.
#ifndef WXSAVE_OFFLINE_URLS_H_
#define WXSAVE_OFFLINE_URLS_H_

#include <optional>
#include <string>
#include <string_view>

namespace wxsave {

// `reference` (surrounding ASCII whitespace ignored, as a browser ignores it)
// resolved against `base`, when the result is an http or https URL; nothing
// for data:, fragment-only, other schemes and what can't be parsed.
std::optional<std::string> resolveNetworkUrl(const std::string& base, std::string_view reference);

// A file name beside the page as a relative link: every byte but
// A-Z a-z 0-9 - . _ ~ percent-encoded, so that '%', '#', '?', spaces and
// non-ASCII letters name the file and nothing else.
std::string relativeLink(std::string_view file_name);

}  // namespace wxsave

#endif  // WXSAVE_OFFLINE_URLS_H_
