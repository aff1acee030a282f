#include "offline/urls.h"

#include "net/curl_url.h"

namespace wxsave {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

std::optional<std::string> resolveNetworkUrl(const std::string& base, std::string_view reference) {
  while (!reference.empty() && isSpace(reference.front())) reference.remove_prefix(1);
  while (!reference.empty() && isSpace(reference.back())) reference.remove_suffix(1);
  if (reference.empty() || reference.front() == '#') return std::nullopt;
  CurlUrl url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // Spaces and non-ASCII letters are encoded, as a browser sends them.
  if (curl_url_set(url.get(), CURLUPART_URL, std::string(reference).c_str(), CURLU_URLENCODE) != CURLUE_OK)
    return std::nullopt;
  std::optional<std::string> scheme = urlPart(url.get(), CURLUPART_SCHEME, 0);
  if (!scheme || (*scheme != "http" && *scheme != "https")) return std::nullopt;
  return urlPart(url.get(), CURLUPART_URL, 0);
}

std::string relativeLink(std::string_view file_name) {
  CurlString escaped(curl_easy_escape(nullptr, file_name.data(), static_cast<int>(file_name.size())));
  return escaped ? std::string(escaped.get()) : std::string();
}

}  // namespace wxsave
