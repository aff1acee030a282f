#include "archive/article_key.h"

#include <optional>

#include "net/url_query.h"

namespace wxsave {

std::string articleKey(std::string_view link) {
  std::string url(link);
  std::optional<std::string> biz = queryParameter(url, "__biz");
  std::optional<std::string> mid = queryParameter(url, "mid");
  std::optional<std::string> idx = queryParameter(url, "idx");
  if (!biz || !mid || !idx || biz->empty() || mid->empty() || idx->empty()) return url;
  return "__biz=" + *biz + "&mid=" + *mid + "&idx=" + *idx;
}

}  // namespace wxsave
