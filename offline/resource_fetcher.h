// The images, stylesheets and fonts of one offline page, fetched up to six at
// once through one libcurl multi handle (HTTP/2 multiplexed where the server
// offers it), each body kept in an unnamed temporary file rather than in
// memory. Every transfer is bounded: a body over the size limit, a server
// that sends nothing for the silence limit, and whatever has not arrived when
// the phase limit (counted from construction) passes, and a body that would
// take the bodies held together past the store limit, all end as failures
// with their reason. Never throws for a resource; each one's outcome is in
// its FetchedResource. Transfers move only while get() drives them. The
// files open are at most `parallel` + 1 whatever the number of resources,
// and all of them go with the fetcher (or with the process, however it
// ends). While stderr is a terminal, the progress meter shows the bytes
// arriving.
#ifndef WXSAVE_OFFLINE_RESOURCE_FETCHER_H_
#define WXSAVE_OFFLINE_RESOURCE_FETCHER_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/headers.h"
#include "offline/urls.h"

namespace wxsave {

struct ResourceLimits {
  uint64_t max_bytes = uint64_t{32} << 20;    // "larger than 32 MiB"
  std::chrono::milliseconds silence{30'000};  // "no data for 30 s"
  std::chrono::milliseconds phase{120'000};   // "not finished within 120 s"
  size_t parallel = 6;                        // transfers at once
  // The bodies held together (finished and in transfer), so that a hostile
  // page can't fill the temporary folder within the phase.
  uint64_t max_store = uint64_t{1} << 30;  // "past the article's 1 GiB of resources"
};

// One resource's outcome. The body lives in a temporary file owned by the
// fetcher; read it with ResourceFetcher::read while the fetcher lives.
struct FetchedResource {
  std::string_view url;  // held by the fetcher's UrlStore
  std::string reason;    // empty when it arrived whole with a 2xx status; else
                         // a limit's as above, an HTTP status, or the network error
  long status = 0;
  std::string media_type;              // of Content-Type, lowercased, no parameters
  std::optional<std::string> charset;  // of Content-Type, when it names one
  uint64_t size = 0;                   // bytes of body held

  // "cannot fetch URL: REASON"; empty when it arrived.
  std::string error() const {
    return reason.empty() ? "" : "cannot fetch " + std::string(url) + ": " + reason;
  }
};

class ResourceFetcher {
 public:
  // `urls`: where the URLs are kept (the page's own, so that each is held
  // once); the fetcher's own store when none is given.
  explicit ResourceFetcher(const Headers& headers, ResourceLimits limits = {}, UrlStore* urls = nullptr);
  ~ResourceFetcher();
  ResourceFetcher(const ResourceFetcher&) = delete;
  ResourceFetcher& operator=(const ResourceFetcher&) = delete;

  // Queues an absolute http or https URL; transfers start in the order they
  // were queued. A URL queued again is not fetched again.
  void want(std::string_view url);

  // Drives the transfers until `url` (queued before or queued now) is done,
  // then returns its outcome. The reference stays valid while the fetcher
  // lives.
  const FetchedResource& get(std::string_view url);

  // Calls `piece` with the body of a done resource in order, in pieces of
  // at most `piece_size` bytes, from the temporary file: memory holds one
  // piece. Throws when the temporary file can't be read.
  void read(const FetchedResource& resource, size_t piece_size,
            const std::function<void(std::string_view)>& piece) const;

  // The first `n` bytes of a done resource's body (all of it when shorter),
  // to tell its type by. Throws as read does.
  std::string head(const FetchedResource& resource, size_t n) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace wxsave

#endif  // WXSAVE_OFFLINE_RESOURCE_FETCHER_H_
