// fetch: the one way the program talks to the network. An HTTP GET of one
// absolute http or https URL, carrying the run's header set.
#ifndef WXSAVE_NET_FETCH_H_
#define WXSAVE_NET_FETCH_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "net/headers.h"

namespace wxsave {

enum class ProxyMode {
  environment,  // the proxies that http_proxy, https_proxy, all_proxy and no_proxy name
  direct,       // no proxy, whatever the environment says
};

// A time-out bounds connecting and each wait for data, never the whole
// exchange, so a slow download of any length still runs to its end.
using Timeout = std::optional<std::chrono::milliseconds>;

// The final response after redirects. fetch fails on no status: an error
// page comes back like any other, for the caller to judge (article pages
// are kept whatever it is; the offline page's images and stylesheets look
// at it).
struct FetchResult {
  long status = 0;
  std::string media_type;              // of Content-Type, lowercased, without parameters
  std::optional<std::string> charset;  // of Content-Type, when it names one
  std::string body;                    // content coding (gzip, deflate...) undone
  std::string url;                     // where the body came from, after redirects
};

// Fails with a one-line message naming the URL: an unusable URL, a failed name
// lookup, a refused or broken connection, TLS, the time-out, endless redirects.
FetchResult fetch(const std::string& url, const Headers& headers, ProxyMode mode = ProxyMode::environment,
                  Timeout timeout = std::nullopt);

// Receives a body piece by piece as it arrives, with the length the response
// announces, if any. An exception it throws ends the fetch.
using BodySink = std::function<void(std::string_view chunk, std::optional<uint64_t> total)>;

// As fetch, but the body goes to `sink` instead of into memory, so that a
// download of any size takes no more memory than a small one. The result's
// body stays empty.
FetchResult fetchTo(const std::string& url, const Headers& headers, ProxyMode mode, Timeout timeout,
                    const BodySink& sink);

// What fetch does with each piece of a body: appends it to `body`, sized
// once from the announced length. For sinks that keep a body in memory too.
void appendBody(std::string& body, std::string_view chunk, std::optional<uint64_t> total);

// The body as UTF-8 text, decoded by the charset that Content-Type names.
std::string text(FetchResult result);

}  // namespace wxsave

#endif  // WXSAVE_NET_FETCH_H_
