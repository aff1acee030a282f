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

std::string relativeLink(std::string_view file_name) {
  CurlString escaped(curl_easy_escape(nullptr, file_name.data(), static_cast<int>(file_name.size())));
  return escaped ? std::string(escaped.get()) : std::string();
}

}  // namespace wxsave
