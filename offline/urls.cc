#include "offline/urls.h"

#include <curl/curl.h>

#include <memory>

namespace wxsave {
namespace {

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct StringFree {
  void operator()(char* text) const { curl_free(text); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;
using CurlString = std::unique_ptr<char, StringFree>;

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned int flags) {
  char* value = nullptr;
  if (curl_url_get(url, which, &value, flags) != CURLUE_OK) return std::nullopt;
  CurlString owned(value);
  return std::string(value);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

std::optional<std::string> resolveNetworkUrl(const std::string& base, std::string_view reference) {
  while (!reference.empty() && isSpace(reference.front())) reference.remove_prefix(1);
  while (!reference.empty() && isSpace(reference.back())) reference.remove_suffix(1);
  if (reference.empty() || reference.front() == '#') return std::nullopt;
  Url url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // Spaces and non-ASCII letters are encoded, as a browser sends them.
  if (curl_url_set(url.get(), CURLUPART_URL, std::string(reference).c_str(), CURLU_URLENCODE) != CURLUE_OK)
    return std::nullopt;
  std::optional<std::string> scheme = part(url.get(), CURLUPART_SCHEME, 0);
  if (!scheme || (*scheme != "http" && *scheme != "https")) return std::nullopt;
  return part(url.get(), CURLUPART_URL, 0);
}

std::optional<std::string> queryParameter(const std::string& url, std::string_view name) {
  Url parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_URLENCODE) != CURLUE_OK)
    return std::nullopt;
  std::optional<std::string> query = part(parsed.get(), CURLUPART_QUERY, 0);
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

std::string relativeLink(std::string_view file_name) {
  CurlString escaped(curl_easy_escape(nullptr, file_name.data(), static_cast<int>(file_name.size())));
  return escaped ? std::string(escaped.get()) : std::string();
}

}  // namespace wxsave
