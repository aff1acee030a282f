#include "archive/article_key.h"

#include <curl/curl.h>

#include <memory>
#include <optional>

namespace wxsave {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The query as written, or nothing when `link` is no URL that libcurl reads.
std::optional<std::string> queryOf(std::string_view link) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return std::nullopt;
  std::string text(link);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* query = nullptr;
  if (curl_url_get(url.get(), CURLUPART_QUERY, &query, 0) != CURLUE_OK) return std::nullopt;
  std::string result(query);
  curl_free(query);
  return result;
}

std::string percentDecoded(std::string_view value) {
  int length = 0;
  // The handle is only used for charset conversions that this libcurl lacks.
  char* decoded = curl_easy_unescape(nullptr, value.data(), static_cast<int>(value.size()), &length);
  if (decoded == nullptr) return std::string(value);
  std::string result(decoded, static_cast<size_t>(length));
  curl_free(decoded);
  return result;
}

}  // namespace

std::string articleKey(std::string_view link) {
  std::optional<std::string> query = queryOf(link);
  if (!query) return std::string(link);
  std::optional<std::string> biz, mid, idx;
  std::string_view rest = *query;
  while (!rest.empty()) {
    size_t end = rest.find('&');
    std::string_view pair = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    size_t equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view name = pair.substr(0, equals);
    std::optional<std::string>* slot = name == "__biz" ? &biz
                                       : name == "mid" ? &mid
                                       : name == "idx" ? &idx
                                                       : nullptr;
    // Of a repeated parameter the first counts.
    if (slot != nullptr && !*slot) *slot = percentDecoded(pair.substr(equals + 1));
  }
  if (!biz || !mid || !idx || biz->empty() || mid->empty() || idx->empty()) return std::string(link);
  return "__biz=" + *biz + "&mid=" + *mid + "&idx=" + *idx;
}

}  // namespace wxsave
