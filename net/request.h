// The one way a request is set up, for fetch and for callers that drive
// several transfers at once on the run's multi handle: the run's headers,
// redirects, http and https only, verified TLS, every content coding libcurl
// can undo, and the proxies of the environment or the system. A Request owns
// its easy handle; the caller adds it to sharedMulti(), sets the body and
// header callbacks, and removes it again before the Request goes.
#ifndef WXSAVE_NET_REQUEST_H_
#define WXSAVE_NET_REQUEST_H_

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "net/fetch.h"
#include "net/headers.h"

namespace wxsave {

// The run's one multi handle, so that its connection cache lets later
// requests to the same host reuse a connection, and transfers at once share
// an HTTP/2 connection where the server offers one. No cookie engine is ever
// enabled, so nothing else carries over between requests. Null when libcurl
// can't start.
CURLM* sharedMulti();

// Whether libcurl has reported `easy` complete, and with what: reads every
// message the multi handle holds, keeping those of other transfers for
// their own callers, so that transfers driven by different callers never
// lose each other's results.
std::optional<CURLcode> takeDone(CURL* easy);

class Request {
 public:
  // Throws "cannot fetch URL: REASON" for a URL that isn't absolute http or
  // https or can't be sent as written, or when libcurl can't start.
  Request(const std::string& url, const Headers& headers, ProxyMode mode,
          std::chrono::milliseconds connect_limit);
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  CURL* easy() const { return easy_.get(); }
  const std::string& url() const { return url_; }

  // Why libcurl ended the transfer with `result`, in one line.
  std::string failure(CURLcode result) const;

  // The final response's status and Content-Type.
  FetchResult response() const;

 private:
  struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
  };
  struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  };
  std::string url_;
  std::unique_ptr<CURL, EasyDeleter> easy_;
  std::unique_ptr<curl_slist, ListDeleter> header_list_;
  char error_text_[CURL_ERROR_SIZE] = "";
};

// Throws "cannot fetch URL: REASON".
[[noreturn]] void failFetch(const std::string& url, const std::string& reason);

// "30 s", or "250 ms" for a limit of no whole seconds.
std::string limitText(std::chrono::milliseconds limit);

}  // namespace wxsave

#endif  // WXSAVE_NET_REQUEST_H_
