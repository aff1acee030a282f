#include "net/url_query.h"

#include "net/curl_url.h"

namespace wxsave {

std::optional<std::string> queryParameter(const std::string& url, std::string_view name) {
  CurlUrl parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_URLENCODE) != CURLUE_OK)
    return std::nullopt;
  std::optional<std::string> query = urlPart(parsed.get(), CURLUPART_QUERY);
  if (!query) return std::nullopt;
  std::string_view rest = *query;
  while (!rest.empty()) {
    size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    size_t eq = pair.find('=');
    if (pair.substr(0, eq) != name) continue;
    std::string value(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    int length = 0;
    CurlString decoded(curl_easy_unescape(nullptr, value.c_str(), static_cast<int>(value.size()), &length));
    if (!decoded) return std::nullopt;
    return std::string(decoded.get(), static_cast<size_t>(length));
  }
  return std::nullopt;
}

}  // namespace wxsave
