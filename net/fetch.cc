#include "net/fetch.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>

#include "net/charset.h"
#include "net/system_proxy.h"
#include "sys/ascii.h"

namespace wxsave {
namespace {

using Clock = std::chrono::steady_clock;

// Requests without a time-out of their own still give up on a dead server;
// a slow trickle of data keeps them alive.
constexpr std::chrono::milliseconds kDefaultConnectLimit{30'000};
constexpr std::chrono::milliseconds kDefaultIdleLimit{120'000};
constexpr long kMaxRedirects = 30;
// How often the transfer loop wakes up to look at the idle time.
constexpr int kPollMillis = 50;
// Larger pieces mean fewer callbacks and larger writes on big downloads.
constexpr long kReceiveBufferSize = 256L * 1024;

[[noreturn]] void fail(const std::string& url, const std::string& reason) {
  throw std::runtime_error("cannot fetch " + url + ": " + reason);
}

struct UrlDeleter {
  void operator()(CURLU* parsed) const { curl_url_cleanup(parsed); }
};

struct ParsedUrl {
  CURLUcode error = CURLUE_OK;
  std::string scheme;  // lower case; empty on an error
};

// `url` as libcurl's URL API reads it. Any scheme is read, so that the
// message can name one that libcurl was built without; spaces are let
// through, to be shown below with where they are.
ParsedUrl parseUrl(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) fail(url, "out of memory");
  ParsedUrl out;
  out.error =
      curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE);
  char* scheme = nullptr;
  if (out.error == CURLUE_OK) out.error = curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
  if (out.error == CURLUE_OK) out.scheme = asciiLower(scheme);
  curl_free(scheme);
  return out;
}

void checkUrl(const std::string& url) {
  if (url.empty()) throw std::runtime_error("cannot fetch an empty link");
  ParsedUrl parsed = parseUrl(url);
  // Without a scheme, libcurl would take the link for http://.
  if (parsed.error == CURLUE_BAD_SCHEME || parsed.error == CURLUE_BAD_SLASHES)
    fail(url, "not a URL (it must begin with http:// or https://)");
  if (parsed.error == CURLUE_OK && parsed.scheme != "http" && parsed.scheme != "https")
    fail(url, "unsupported scheme \"" + parsed.scheme + "\"");
  // URLs go out as written, so one that can't be sent is refused here, with
  // a message that shows where.
  size_t position = 0;  // in characters, counted from 1
  for (unsigned char c : url) {
    if ((c & 0xC0) != 0x80) ++position;
    if (c > 0x20 && c != 0x7F) continue;
    char code[8];
    std::snprintf(code, sizeof code, "U+%04X", c);
    fail(url, std::string(c == ' ' ? "a space" : "a control character ") + (c == ' ' ? "" : code) +
                  " at character " + std::to_string(position) + " can't be sent in a URL");
  }
  if (parsed.error != CURLUE_OK) fail(url, curl_url_strerror(parsed.error));
}

// The system's proxy setting for `url`, when the environment names no proxy
// (libcurl reads the environment itself); "" means direct.
std::optional<std::string> systemProxy(const std::string& url) {
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return std::nullopt;
  }
  static const std::optional<SystemProxySetting> kSetting = systemProxySetting();
  if (!kSetting) return std::nullopt;
  return systemProxyFor(*kSetting, url);
}

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~CurlGlobal() { curl_global_cleanup(); }
};

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One multi handle for the whole run, so that its connection cache lets later
// requests to the same host reuse a connection. No cookie engine is ever
// enabled, so nothing else carries over between requests.
CURLM* sharedMulti() {
  static CurlGlobal global;
  static std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  return multi.get();
}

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

std::string seconds(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

FetchResult transfer(const std::string& url, const Headers& headers, ProxyMode mode, Timeout timeout,
                     const BodySink& sink) {
  checkUrl(url);
  CURLM* multi = sharedMulti();
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!multi || !handle) fail(url, "the HTTP client could not be started");
  CURL* easy = handle.get();

  std::unique_ptr<curl_slist, ListDeleter> header_list;
  for (const auto& [name, value] : headers) {
    std::string line = name;
    line += ": ";
    line += value;
    curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
    if (!grown) fail(url, "out of memory");
    (void)header_list.release();  // curl_slist_append extended the old list into `grown`
    header_list.reset(grown);
  }

  Transfer t;
  t.easy = easy;
  t.sink = &sink;
  char error_text[CURL_ERROR_SIZE] = "";
  std::chrono::milliseconds connect_limit = timeout.value_or(kDefaultConnectLimit);
  std::chrono::milliseconds idle_limit = timeout.value_or(kDefaultIdleLimit);

  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);  // "/a/../b" is asked for as written
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // Schannel (Windows) otherwise refuses every certificate whose revocation
  // it can't check: no route to the CA's servers, as on many company
  // networks and behind proxies. A certificate known to be revoked is still
  // refused. The other TLS libraries check no revocation and ignore it.
  curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");  // every coding libcurl can undo
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_limit.count()));
  if (mode == ProxyMode::direct) {
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
  } else if (std::optional<std::string> proxy = systemProxy(url)) {
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy->c_str());
  }
  // A private CA's bundle, used instead of the system's trust store.
  if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle != nullptr && bundle[0] != '\0')
    curl_easy_setopt(easy, CURLOPT_CAINFO, bundle);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, onConnected);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);

  if (curl_multi_add_handle(multi, easy) != CURLM_OK) fail(url, "the HTTP client could not start");
  bool stalled = false;
  CURLMcode multi_error = CURLM_OK;
  curl_off_t received = 0;
  for (;;) {
    int running = 0;
    multi_error = curl_multi_perform(multi, &running);
    if (multi_error != CURLM_OK || running == 0) break;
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
  bool done = false;
  CURLcode result = CURLE_OK;
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
      done = true;
      result = message->data.result;
    }
  }
  curl_multi_remove_handle(multi, easy);

  if (t.error) std::rethrow_exception(t.error);
  if (stalled) fail(url, "timed out: no data for " + seconds(idle_limit));
  if (multi_error != CURLM_OK) fail(url, curl_multi_strerror(multi_error));
  // Only libcurl's own word makes a transfer complete.
  if (!done) fail(url, "the transfer ended before libcurl reported it complete");
  if (result != CURLE_OK) {
    std::string reason = error_text[0] != '\0' ? error_text : curl_easy_strerror(result);
    if (result == CURLE_OPERATION_TIMEDOUT) reason = "timed out connecting (" + reason + ")";
    // Schannel's own words name no certificate ("trust error CERT_TRUST_...").
    if (result == CURLE_PEER_FAILED_VERIFICATION)
      reason = "the server's certificate is not trusted: " + reason;
    fail(url, reason);
  }

  FetchResult response;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
  char* content_type = nullptr;
  curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &content_type);
  if (content_type) {
    response.charset = charsetOf(content_type);
    std::string_view type(content_type);
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
    response.media_type = asciiLower(type);
  }
  return response;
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
