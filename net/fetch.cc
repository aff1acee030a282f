#include "net/fetch.h"

#include <curl/curl.h>

#include <exception>

#include "net/charset.h"
#include "net/request.h"

namespace wxsave {
namespace {

using Clock = std::chrono::steady_clock;

// Requests without a time-out of their own still give up on a dead server;
// a slow trickle of data keeps them alive.
constexpr std::chrono::milliseconds kDefaultConnectLimit{30'000};
constexpr std::chrono::milliseconds kDefaultIdleLimit{120'000};
// How often the transfer loop wakes up to look at the idle time.
constexpr int kPollMillis = 50;

struct Transfer {
  const BodySink* sink = nullptr;
  Clock::time_point last_activity = Clock::now();
  bool connected = false;
  std::exception_ptr error;
  CURL* easy = nullptr;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  t->last_activity = Clock::now();
  try {
    curl_off_t length = -1;
    curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<uint64_t> total;
    if (length >= 0) total = static_cast<uint64_t>(length);
    (*t->sink)(std::string_view(data, n), total);
  } catch (...) {
    t->error = std::current_exception();
    return 0;  // makes libcurl stop with a write error
  }
  return n;
}

size_t onHeader(char*, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->last_activity = Clock::now();
  return size * count;
}

// Called once a connection is up, before the request goes out: from here on
// the wait for data is timed.
int onConnected(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  t->connected = true;
  t->last_activity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

FetchResult transfer(const std::string& url, const Headers& headers, ProxyMode mode, Timeout timeout,
                     const BodySink& sink) {
  std::chrono::milliseconds connect_limit = timeout.value_or(kDefaultConnectLimit);
  std::chrono::milliseconds idle_limit = timeout.value_or(kDefaultIdleLimit);
  Request request(url, headers, mode, connect_limit);
  CURLM* multi = sharedMulti();
  CURL* easy = request.easy();

  Transfer t;
  t.easy = easy;
  t.sink = &sink;
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, onConnected);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);

  if (curl_multi_add_handle(multi, easy) != CURLM_OK) failFetch(url, "the HTTP client could not start");
  bool stalled = false;
  CURLMcode multi_error = CURLM_OK;
  std::optional<CURLcode> result;
  curl_off_t received = 0;
  for (;;) {
    int running = 0;
    multi_error = curl_multi_perform(multi, &running);
    if (multi_error != CURLM_OK) break;
    // Only libcurl's own word makes a transfer complete.
    result = takeDone(easy);
    if (result || running == 0) break;
    // Raw bytes count as activity even while a compressed body yields no
    // output yet.
    curl_off_t now_received = 0;
    curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &now_received);
    if (now_received != received) {
      received = now_received;
      t.last_activity = Clock::now();
    }
    if (t.connected && Clock::now() - t.last_activity > idle_limit) {
      stalled = true;
      break;
    }
    multi_error = curl_multi_poll(multi, nullptr, 0, kPollMillis, nullptr);
    if (multi_error != CURLM_OK) break;
  }
  curl_multi_remove_handle(multi, easy);

  if (t.error) std::rethrow_exception(t.error);
  if (stalled) failFetch(url, "timed out: no data for " + limitText(idle_limit));
  if (multi_error != CURLM_OK) failFetch(url, curl_multi_strerror(multi_error));
  if (!result) failFetch(url, "the transfer ended before libcurl reported it complete");
  if (*result != CURLE_OK) failFetch(url, request.failure(*result));
  return request.response();
}

}  // namespace

void appendBody(std::string& body, std::string_view chunk, std::optional<uint64_t> total) {
  // Size the buffer once from Content-Length instead of growing it.
  if (body.empty() && total && *total <= (uint64_t{256} << 20)) body.reserve(*total);
  body.append(chunk);
}

FetchResult fetch(const std::string& url, const Headers& headers, ProxyMode mode, Timeout timeout) {
  std::string body;
  FetchResult result = transfer(
      url, headers, mode, timeout,
      [&](std::string_view chunk, std::optional<uint64_t> total) { appendBody(body, chunk, total); });
  result.body = std::move(body);
  return result;
}

FetchResult fetchTo(const std::string& url, const Headers& headers, ProxyMode mode, Timeout timeout,
                    const BodySink& sink) {
  return transfer(url, headers, mode, timeout, sink);
}

std::string text(FetchResult result) { return decodeText(std::move(result.body), result.charset); }

}  // namespace wxsave
