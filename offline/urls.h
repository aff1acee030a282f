// URLs of an offline page, through libcurl's URL API.
#ifndef WXSAVE_OFFLINE_URLS_H_
#define WXSAVE_OFFLINE_URLS_H_

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace wxsave {

// `reference` (surrounding ASCII whitespace ignored, as a browser ignores it)
// resolved against `base`, when the result is an http or https URL; nothing
// for data:, fragment-only, other schemes and what can't be parsed.
std::optional<std::string> resolveNetworkUrl(const std::string& base, std::string_view reference);

// A file name beside the page as a relative link: every byte but
// A-Z a-z 0-9 - . _ ~ percent-encoded, so that '%', '#', '?', spaces and
// non-ASCII letters name the file and nothing else.
std::string relativeLink(std::string_view file_name);

// Each URL an article's page names, held once however many references and
// parts of the program keep it: pages with thousands of long URLs, or one
// long URL named thousands of times, cost its bytes once.
class UrlStore {
 public:
  // A view of `url` that stays valid while the store lives.
  std::string_view keep(std::string_view url) {
    auto found = views_.find(url);
    if (found != views_.end()) return *found;
    std::string_view kept = urls_.emplace_back(url);
    views_.insert(kept);
    return kept;
  }

 private:
  std::deque<std::string> urls_;  // a deque never moves what it holds
  std::unordered_set<std::string_view> views_;
};

}  // namespace wxsave

#endif  // WXSAVE_OFFLINE_URLS_H_
