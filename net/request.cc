#include "net/request.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#ifdef _WIN32
#include <fstream>
#include <sstream>
#endif

#include "net/charset.h"
#include "net/curl_url.h"
#include "net/system_proxy.h"
#include "sys/ascii.h"

namespace wxsave {
namespace {

constexpr long kMaxRedirects = 30;
// Larger pieces mean fewer callbacks and larger writes on big downloads.
constexpr long kReceiveBufferSize = 256L * 1024;
// A browser's default per host: more would not make a page arrive sooner and
// would weigh on the server.
constexpr long kMaxHostConnections = 6;

struct ParsedUrl {
  CURLUcode error = CURLUE_OK;
  std::string scheme;  // lower case; empty on an error
};

// `url` as libcurl's URL API reads it. Any scheme is read, so that the
// message can name one that libcurl was built without; spaces are let
// through, to be shown below with where they are.
ParsedUrl parseUrl(const std::string& url) {
  CurlUrl parsed(curl_url());
  if (!parsed) failFetch(url, "out of memory");
  ParsedUrl out;
  out.error =
      curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE);
  if (out.error == CURLUE_OK) {
    std::optional<std::string> scheme = urlPart(parsed.get(), CURLUPART_SCHEME);
    if (!scheme)
      out.error = CURLUE_NO_SCHEME;
    else
      out.scheme = asciiLower(*scheme);
  }
  return out;
}

void checkUrl(const std::string& url) {
  if (url.empty()) throw std::runtime_error("cannot fetch an empty link");
  ParsedUrl parsed = parseUrl(url);
  // Without a scheme, libcurl would take the link for http://.
  if (parsed.error == CURLUE_BAD_SCHEME || parsed.error == CURLUE_BAD_SLASHES)
    failFetch(url, "not a URL (it must begin with http:// or https://)");
  if (parsed.error == CURLUE_OK && parsed.scheme != "http" && parsed.scheme != "https")
    failFetch(url, "unsupported scheme \"" + parsed.scheme + "\"");
  // URLs go out as written, so one that can't be sent is refused here, with
  // a message that shows where.
  size_t position = 0;  // in characters, counted from 1
  for (unsigned char c : url) {
    if ((c & 0xC0) != 0x80) ++position;
    if (c > 0x20 && c != 0x7F) continue;
    char code[8];
    std::snprintf(code, sizeof code, "U+%04X", c);
    failFetch(url, std::string(c == ' ' ? "a space" : "a control character ") + (c == ' ' ? "" : code) +
                       " at character " + std::to_string(position) + " can't be sent in a URL");
  }
  if (parsed.error != CURLUE_OK) failFetch(url, curl_url_strerror(parsed.error));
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

struct ShareDeleter {
  void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};

// The run's TLS session cache, so that a new connection to a host it has
// spoken to resumes the session instead of a full handshake (on a server
// that closes each connection, a seventh of the run's instructions). libcurl
// keys a session by host, port and TLS settings, so one is resumed only with
// the host it was made with, and with OpenSSL it checks the resumed peer's
// certificate and name as a new one's. The run drives libcurl from one
// thread, so the share handle needs no locks. Null when libcurl can't make
// one: each handle then keeps its own sessions.
CURLSH* sharedSessions() {
  static std::unique_ptr<CURLSH, ShareDeleter> share = [] {
    std::unique_ptr<CURLSH, ShareDeleter> made(curl_share_init());
    if (made && curl_share_setopt(made.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK)
      made.reset();
    return made;
  }();
  return share.get();
}

// The private CA bundle that SSL_CERT_FILE names, if any.
const char* privateBundle() {
  const char* bundle = std::getenv("SSL_CERT_FILE");
  return bundle != nullptr && bundle[0] != '\0' ? bundle : nullptr;
}

// The certificates `easy` trusts, the same for the server and for an HTTPS
// proxy: SSL_CERT_FILE's bundle instead of the system's trust store when it
// names one. Parsing a bundle of some 140 certificates costs about 20 ms of
// CPU, so the run reads and parses it once, however many connections it
// makes; how differs by TLS library.
void trustStore(CURL* easy) {
#ifdef _WIN32
  // Schannel checks against the system's store, which Windows holds parsed
  // already: only a private bundle costs anything. libcurl 7.88 reads and
  // parses a CURLOPT_CAINFO file at every handshake (it caches none before
  // 8.5), so the file is read here once and handed over from memory; the
  // handshake still parses it, with the same checks as from the file. A file
  // that can't be read goes to libcurl by name, to fail as it always has.
  const char* bundle = privateBundle();
  if (bundle == nullptr) return;
  static const std::optional<std::string> kContents = [&]() -> std::optional<std::string> {
    std::ifstream in(bundle, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    if (!in || contents.str().empty()) return std::nullopt;
    return contents.str();
  }();
  if (!kContents) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, bundle);
    curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, bundle);
    return;
  }
  curl_blob blob{const_cast<char*>(kContents->data()), kContents->size(), CURL_BLOB_COPY};
  curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
  curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO_BLOB, &blob);
#else
  // OpenSSL: libcurl keeps the store it parsed from the CA bundle on the
  // multi handle for the next connections, but only when no CA directory is
  // set, and Debian's libcurl sets both the bundle and /etc/ssl/certs.
  // update-ca-certificates writes the directory's hashed names and the
  // bundle from the same certificates, so without it the same ones are
  // trusted (not one copied into the directory by hand), and checking is no
  // less strict. A libcurl built with a directory alone keeps it.
  if (const char* bundle = privateBundle()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, bundle);
    curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, bundle);
  }
  char* file = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &file) == CURLE_OK && file != nullptr && file[0] != '\0') {
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, nullptr);
  }
  curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, -1L);  // the whole run
#endif
}

// Results read from the multi handle that belong to a transfer whose caller
// hasn't asked yet.
std::map<CURL*, CURLcode>& doneTransfers() {
  static std::map<CURL*, CURLcode> done;
  return done;
}

}  // namespace

void failFetch(const std::string& url, const std::string& reason) {
  throw std::runtime_error("cannot fetch " + url + ": " + reason);
}

std::string limitText(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

CURLM* sharedMulti() {
  static CurlGlobal global;
  (void)sharedSessions();  // made first, so that it goes after the multi handle's connections
  static std::unique_ptr<CURLM, MultiDeleter> multi = [] {
    std::unique_ptr<CURLM, MultiDeleter> made(curl_multi_init());
    if (made) {
      curl_multi_setopt(made.get(), CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
      curl_multi_setopt(made.get(), CURLMOPT_MAX_HOST_CONNECTIONS, kMaxHostConnections);
    }
    return made;
  }();
  return multi.get();
}

std::optional<CURLcode> takeDone(CURL* easy) {
  std::map<CURL*, CURLcode>& done = doneTransfers();
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(sharedMulti(), &left)) {
    if (message->msg == CURLMSG_DONE) done[message->easy_handle] = message->data.result;
  }
  auto found = done.find(easy);
  if (found == done.end()) return std::nullopt;
  CURLcode result = found->second;
  done.erase(found);
  return result;
}

Request::Request(const std::string& url, const Headers& headers, ProxyMode mode,
                 std::chrono::milliseconds connect_limit)
    : url_(url) {
  checkUrl(url);
  if (!sharedMulti()) failFetch(url, "the HTTP client could not be started");
  easy_.reset(curl_easy_init());
  if (!easy_) failFetch(url, "the HTTP client could not be started");
  CURL* easy = easy_.get();

  for (const auto& [name, value] : headers) {
    std::string line = name;
    line += ": ";
    line += value;
    curl_slist* grown = curl_slist_append(header_list_.get(), line.c_str());
    if (!grown) failFetch(url, "out of memory");
    (void)header_list_.release();  // curl_slist_append extended the old list into `grown`
    header_list_.reset(grown);
  }

  curl_easy_setopt(easy, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);  // "/a/../b" is asked for as written
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list_.get());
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
  curl_easy_setopt(easy, CURLOPT_PROXY_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");  // every coding libcurl can undo
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_limit.count()));
  if (mode == ProxyMode::direct) {
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
  } else if (std::optional<std::string> proxy = systemProxy(url_)) {
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy->c_str());
  }
  trustStore(easy);
  if (CURLSH* sessions = sharedSessions()) curl_easy_setopt(easy, CURLOPT_SHARE, sessions);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text_);
}

Request::~Request() {
  // A result nobody took must not be mistaken for that of a later handle at
  // the same address.
  doneTransfers().erase(easy_.get());
}

std::string Request::failure(CURLcode result) const {
  std::string reason = error_text_[0] != '\0' ? error_text_ : curl_easy_strerror(result);
  if (result == CURLE_OPERATION_TIMEDOUT) reason = "timed out connecting (" + reason + ")";
  // Schannel's own words name no certificate ("trust error CERT_TRUST_...").
  if (result == CURLE_PEER_FAILED_VERIFICATION) reason = "the server's certificate is not trusted: " + reason;
  return reason;
}

FetchResult Request::response() const {
  FetchResult response;
  curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &response.status);
  char* final_url = nullptr;
  curl_easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &final_url);
  if (final_url) response.url = final_url;
  char* content_type = nullptr;
  curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_TYPE, &content_type);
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

}  // namespace wxsave
