// Query parameters of a URL, read through libcurl's URL API.
#ifndef WXSAVE_NET_URL_QUERY_H_
#define WXSAVE_NET_URL_QUERY_H_

#include <optional>
#include <string>
#include <string_view>

namespace wxsave {

// The value of the first query parameter `name` in `url`, percent-decoded;
// nothing when `url` has none or is no URL that libcurl reads.
std::optional<std::string> queryParameter(const std::string& url, std::string_view name);

}  // namespace wxsave

#endif  // WXSAVE_NET_URL_QUERY_H_
