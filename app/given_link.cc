#include "app/given_link.h"

#include <optional>
#include <string>

#include "html/references.h"
#include "net/curl_url.h"
#include "net/url_query.h"
#include "platform/platform.h"
#include "sys/ascii.h"

namespace wxsave {
namespace {

// The byte order mark is the one that Windows editors start a saved file
// with (`wxsave < link.txt`).
// clang-format off
constexpr std::string_view kSpaces[] = {
    " ", "\t", "\r", "\n", "\v", "\f", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80",
    "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
    "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80", "\xEF\xBB\xBF"};
// clang-format on

}  // namespace

std::string_view trimLinkSpace(std::string_view text) {
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    for (std::string_view space : kSpaces) {
      for (; text.starts_with(space); trimmed = true) text.remove_prefix(space.size());
      for (; text.ends_with(space); trimmed = true) text.remove_suffix(space.size());
    }
  }
  return text;
}

std::optional<std::string_view> cutLinkLacks(std::string_view link, std::string_view article_host) {
  std::string decoded = decodeHtmlReferences(link);
  CurlUrl url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, decoded.c_str(), CURLU_URLENCODE) != CURLUE_OK)
    return std::nullopt;
  std::optional<std::string> scheme = urlPart(url.get(), CURLUPART_SCHEME);
  std::optional<std::string> host = urlPart(url.get(), CURLUPART_HOST);
  std::optional<std::string> port = urlPart(url.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
  std::optional<std::string> path = urlPart(url.get(), CURLUPART_PATH);
  if (!scheme || (asciiLower(*scheme) != "http" && asciiLower(*scheme) != "https") || !host || !path)
    return std::nullopt;
  // A port is part of a test's host; the scheme's own written out is none.
  if (asciiLower(*host + (port ? ":" + *port : "")) != asciiLower(article_host)) return std::nullopt;
  if (!queryParameter(decoded, "__biz")) return std::nullopt;
  if (*path == "/s" && (!queryParameter(decoded, "mid") || !queryParameter(decoded, "idx")))
    return "mid or idx";
  if (*path == kAlbumPath && !queryParameter(decoded, "album_id")) return "album_id";
  return std::nullopt;
}

}  // namespace wxsave
