/*
 * Decodes character references and parses the link with curl's URL API. It accepts only http or
 * https links whose host, plus any port curl reports, equals article_host in any case, and returns
 * the decoded link with its path.
 */
#include "platform/host_link.h"

#include "html/references.h"
#include "net/curl_url.h"
#include "sys/ascii.h"

namespace wxsave {

std::optional<HostLink> hostLinkOf(std::string_view link, std::string_view article_host) {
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
  if (asciiLower(*host + (port ? ":" + *port : "")) != asciiLower(article_host)) return std::nullopt;
  return HostLink{std::move(decoded), std::move(*path)};
}

}  // namespace wxsave
