#include "offline/resource_fetcher.h"

#include <curl/curl.h>

#include <algorithm>
#include <deque>
#include <exception>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "media/progress.h"
#include "net/request.h"
#include "sys/scratch_file.h"

namespace wxsave {
namespace {

using Clock = std::chrono::steady_clock;

// How often the transfer loop wakes up at most to look at the limits.
constexpr std::chrono::milliseconds kPoll{50};
// The piece in which a finished body moves from its transfer's file to the
// fetcher's store.
constexpr size_t kCopyPiece = size_t{256} << 10;

std::string sizeText(uint64_t bytes) {
  if (bytes % (uint64_t{1} << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes % (uint64_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes % (uint64_t{1} << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

struct Entry {
  FetchedResource result;
  bool done = false;
  uint64_t offset = 0;  // of the body in the store
};

struct Transfer;

}  // namespace

struct ResourceFetcher::State {
  Headers headers;
  ResourceLimits limits;
  Clock::time_point deadline;
  std::deque<Entry> entries;  // a deque keeps references to them valid
  UrlStore own_urls;
  UrlStore* urls = &own_urls;
  std::unordered_map<std::string_view, size_t> by_url;
  std::deque<size_t> waiting;
  std::vector<std::unique_ptr<Transfer>> running;
  // Each transfer writes into a file of its own, reused by the next one; a
  // finished body is appended to the one store. So the files open are at
  // most `parallel` + 1, whatever the number of resources.
  std::vector<std::unique_ptr<ScratchFile>> idle_files;
  std::unique_ptr<ScratchFile> store;
  uint64_t held = 0;  // bytes in the store and the transfers' files
  ProgressMeter progress;

  void start(size_t index);
  void finish(Transfer& transfer, std::optional<CURLcode> result, const std::string& reason);
  void drive(size_t index);
  void fail(size_t index, const std::string& reason) {
    Entry& entry = entries[index];
    entry.result.reason = reason;
    entry.done = true;
  }
};

namespace {

struct Transfer {
  const ResourceLimits* limits = nullptr;
  uint64_t* held = nullptr;  // the fetcher's count of bytes held
  ProgressMeter* progress = nullptr;
  size_t index = 0;
  std::unique_ptr<Request> request;
  std::unique_ptr<ScratchFile> file;
  Clock::time_point last_activity = Clock::now();
  bool connected = false;
  curl_off_t raw_received = 0;
  std::string stopped;  // why a callback stopped the transfer, if one did
};

// Whether `total`, as announced, or `held`, as received, passes the limit.
bool tooLarge(const Transfer& t, uint64_t held) {
  curl_off_t total = -1;
  curl_easy_getinfo(t.request->easy(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
  uint64_t limit = t.limits->max_bytes;
  return held > limit || (total >= 0 && static_cast<uint64_t>(total) > limit);
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  t->last_activity = Clock::now();
  std::string_view line(data, n);
  if (line != "\r\n" && line != "\n") return n;
  // The end of one response's headers: a body that will be refused anyway
  // is not waited for.
  long status = 0;
  curl_easy_getinfo(t->request->easy(), CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) {
    t->stopped = "HTTP status " + std::to_string(status);
    return 0;
  }
  if (status >= 200 && status < 300 && tooLarge(*t, 0)) {
    t->stopped = "larger than " + sizeText(t->limits->max_bytes);
    return 0;
  }
  return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  t->last_activity = Clock::now();
  if (tooLarge(*t, t->file->size() + n)) {
    t->stopped = "larger than " + sizeText(t->limits->max_bytes);
    return 0;
  }
  if (*t->held + n > t->limits->max_store) {
    t->stopped = "over the article's " + sizeText(t->limits->max_store) + " of resources";
    return 0;
  }
  try {
    t->file->append(std::string_view(data, n));
  } catch (const std::exception& e) {
    t->stopped = e.what();
    return 0;
  }
  *t->held += n;
  t->progress->add(n, std::nullopt);
  return n;
}

// Called once a connection is up, before the request goes out: from here on
// the wait for data is timed.
int onConnected(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  t->connected = true;
  t->last_activity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

}  // namespace

void ResourceFetcher::State::start(size_t index) {
  const std::string url(entries[index].result.url);
  auto t = std::make_unique<Transfer>();
  t->limits = &limits;
  t->held = &held;
  t->progress = &progress;
  t->index = index;
  try {
    t->request = std::make_unique<Request>(url, headers, ProxyMode::environment, limits.silence);
    if (idle_files.empty()) {
      t->file = std::make_unique<ScratchFile>();
    } else {
      t->file = std::move(idle_files.back());
      idle_files.pop_back();
    }
  } catch (const std::exception& e) {
    std::string message = e.what();
    // Request's own messages name the URL already.
    std::string named = "cannot fetch " + url + ": ";
    fail(index, message.rfind(named, 0) == 0 ? message.substr(named.size()) : message);
    return;
  }
  CURL* easy = t->request->easy();
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, onConnected);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, t.get());
  // Over TLS, waits for a connection being made to the same host to show
  // (by ALPN, at its handshake) whether it multiplexes HTTP/2, rather than
  // opening one more. Plain http is HTTP/1.1, where waiting would only hold
  // each transfer until the one before it had its response.
  if (url.rfind("https:", 0) == 0 || url.rfind("HTTPS:", 0) == 0)
    curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
  if (curl_multi_add_handle(sharedMulti(), easy) != CURLM_OK) {
    idle_files.push_back(std::move(t->file));
    fail(index, "the HTTP client could not start");
    return;
  }
  running.push_back(std::move(t));
}

// Ends a running transfer: libcurl's `result` when it reported one, else the
// limit named by `reason`.
void ResourceFetcher::State::finish(Transfer& t, std::optional<CURLcode> result, const std::string& reason) {
  curl_multi_remove_handle(sharedMulti(), t.request->easy());
  Entry& entry = entries[t.index];
  FetchedResource& resource = entry.result;
  FetchResult response = t.request->response();
  resource.status = response.status;
  resource.media_type = response.media_type;
  resource.charset = response.charset;
  std::string why = reason;
  if (why.empty()) why = t.stopped;
  if (why.empty() && result && *result != CURLE_OK) why = t.request->failure(*result);
  if (why.empty() && (response.status < 200 || response.status >= 300))
    why = "HTTP status " + std::to_string(response.status);
  if (why.empty()) {
    try {
      if (!store) store = std::make_unique<ScratchFile>();
      entry.offset = store->size();
      std::string piece;
      for (uint64_t at = 0; at < t.file->size(); at += piece.size()) {
        piece.resize(static_cast<size_t>(std::min<uint64_t>(kCopyPiece, t.file->size() - at)));
        t.file->read(at, piece.data(), piece.size());
        store->append(piece);
      }
      resource.size = t.file->size();
    } catch (const std::exception& e) {
      why = e.what();
    }
  }
  if (!why.empty()) {
    resource.reason = why;
    resource.size = 0;
  }
  entry.done = true;
  held -= t.file->size();  // in the store now, or dropped
  if (why.empty()) held += resource.size;
  try {
    t.file->clear();
    idle_files.push_back(std::move(t.file));
  } catch (const std::exception&) {
    // A file that can't be emptied is closed; the next transfer makes another.
  }
}

void ResourceFetcher::State::drive(size_t index) {
  CURLM* multi = sharedMulti();
  while (!entries[index].done) {
    Clock::time_point now = Clock::now();
    if (now >= deadline) {
      // What hasn't arrived by now keeps its reference in the page.
      std::string reason = "not finished within " + limitText(limits.phase);
      for (auto& t : running) finish(*t, std::nullopt, reason);
      running.clear();
      for (size_t waiter : waiting) fail(waiter, reason);
      waiting.clear();
      return;
    }
    while (running.size() < std::max<size_t>(limits.parallel, 1) && !waiting.empty()) {
      size_t next = waiting.front();
      waiting.pop_front();
      start(next);
    }
    if (entries[index].done) return;

    int still_running = 0;
    CURLMcode multi_error = curl_multi_perform(multi, &still_running);
    now = Clock::now();
    for (auto it = running.begin(); it != running.end();) {
      Transfer& t = **it;
      std::optional<CURLcode> result = takeDone(t.request->easy());
      std::string reason;
      if (!result) {
        // Raw bytes count as activity even while a compressed body yields
        // no output yet.
        curl_off_t raw = 0;
        curl_easy_getinfo(t.request->easy(), CURLINFO_SIZE_DOWNLOAD_T, &raw);
        if (raw != t.raw_received) {
          t.raw_received = raw;
          t.last_activity = now;
        }
        if (multi_error != CURLM_OK) {
          reason = curl_multi_strerror(multi_error);
        } else if (t.connected && now - t.last_activity > limits.silence) {
          reason = "no data for " + limitText(limits.silence);
        }
      }
      if (result || !reason.empty()) {
        finish(t, result, reason);
        it = running.erase(it);
      } else {
        ++it;
      }
    }
    if (entries[index].done || running.empty()) continue;
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    wait = std::clamp(wait, std::chrono::milliseconds{1}, kPoll);
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }
}

ResourceFetcher::ResourceFetcher(const Headers& headers, ResourceLimits limits, UrlStore* urls)
    : state_(new State) {
  if (urls) state_->urls = urls;
  state_->headers = headers;
  state_->limits = limits;
  state_->deadline = Clock::now() + limits.phase;
}

ResourceFetcher::~ResourceFetcher() {
  for (auto& t : state_->running) curl_multi_remove_handle(sharedMulti(), t->request->easy());
}

void ResourceFetcher::want(std::string_view url) {
  if (state_->by_url.count(url) != 0) return;
  size_t index = state_->entries.size();
  state_->entries.emplace_back();
  std::string_view kept = state_->urls->keep(url);
  state_->entries.back().result.url = kept;
  state_->by_url.emplace(kept, index);
  state_->waiting.push_back(index);
}

const FetchedResource& ResourceFetcher::get(std::string_view url) {
  want(url);
  size_t index = state_->by_url.at(url);
  state_->drive(index);
  return state_->entries[index].result;
}

void ResourceFetcher::read(const FetchedResource& resource, size_t piece_size,
                           const std::function<void(std::string_view)>& piece) const {
  auto found = state_->by_url.find(resource.url);
  if (found == state_->by_url.end() || resource.size == 0) return;
  const Entry& entry = state_->entries[found->second];
  if (!entry.done || !entry.result.reason.empty()) return;
  std::string buffer;
  for (uint64_t at = 0; at < resource.size; at += buffer.size()) {
    buffer.resize(
        static_cast<size_t>(std::min<uint64_t>(std::max<size_t>(piece_size, 1), resource.size - at)));
    state_->store->read(entry.offset + at, buffer.data(), buffer.size());
    piece(buffer);
  }
}

std::string ResourceFetcher::head(const FetchedResource& resource, size_t n) const {
  std::string bytes;
  auto found = state_->by_url.find(resource.url);
  if (found == state_->by_url.end() || resource.size == 0) return bytes;
  const Entry& entry = state_->entries[found->second];
  if (!entry.done || !entry.result.reason.empty()) return bytes;
  bytes.resize(static_cast<size_t>(std::min<uint64_t>(n, resource.size)));
  state_->store->read(entry.offset, bytes.data(), bytes.size());
  return bytes;
}

}  // namespace wxsave
