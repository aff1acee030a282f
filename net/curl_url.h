// What libcurl's URL API hands out, owned, and the one way to read a part of
// a parsed URL. Every URL of the program is parsed and resolved through it.
#ifndef WXSAVE_NET_CURL_URL_H_
#define WXSAVE_NET_CURL_URL_H_

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace wxsave {

struct CurlUrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlStringFree {
  void operator()(char* text) const { curl_free(text); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlFree>;
using CurlString = std::unique_ptr<char, CurlStringFree>;

// The part `which` of `url`; nothing when it has none (or out of memory).
inline std::optional<std::string> urlPart(CURLU* url, CURLUPart which, unsigned int flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, which, &value, flags) != CURLUE_OK) return std::nullopt;
  CurlString owned(value);
  return std::string(value);
}

}  // namespace wxsave

#endif  // WXSAVE_NET_CURL_URL_H_
