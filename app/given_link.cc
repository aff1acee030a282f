/*
 * Cleans up a link the user typed or passed: trimLinkSpace strips the listed white-space sequences
 * from both ends, and cutLinkLacks uses hostLinkOf and queryParameter to spot an article or album
 * link that has __biz but lost a later parameter.
 */
#include "app/given_link.h"

#include <optional>
#include <string>

#include "net/url_query.h"
#include "platform/host_link.h"
#include "platform/platform.h"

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
  // Passes repeat until one removes nothing, since a later entry can uncover an earlier one: " \tx
  // \t" still ends in a space after the first pass and loses it in the second.
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    for (std::string_view space : kSpaces) {
      for (; text.starts_with(space); trimmed = true) text.remove_prefix(space.size());
      for (; text.ends_with(space); trimmed = true) text.remove_suffix(space.size());
    }
  }
  return text;
}

// The returned views point at string literals, so they stay valid after the call returns.
std::optional<std::string_view> cutLinkLacks(std::string_view link, std::string_view article_host) {
  std::optional<HostLink> on_host = hostLinkOf(link, article_host);
  if (!on_host || !queryParameter(on_host->decoded, "__biz")) return std::nullopt;
  const std::string& decoded = on_host->decoded;
  if (on_host->path == "/s" && (!queryParameter(decoded, "mid") || !queryParameter(decoded, "idx")))
    return "mid or idx";
  if (on_host->path == kAlbumPath && !queryParameter(decoded, "album_id")) return "album_id";
  return std::nullopt;
}

}  // namespace wxsave
