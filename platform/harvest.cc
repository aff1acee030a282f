#include "platform/harvest.h"

#include <re2/re2.h>

#include "sys/pattern.h"

namespace wxsave {

std::vector<std::string> harvest(std::string_view page, std::string_view article_host) {
  // The host goes in as literal text: an unescaped dot would also accept
  // look-alike hosts such as mpXweixin.qq.com.
  std::string host(article_host);
  RE2 link("<a.*?href=\"(https?://" + RE2::QuoteMeta(host) + "/s\\?.*?)\"", patternOptions());
  std::vector<std::string> links;
  re2::StringPiece input(page.data(), page.size());
  std::string captured;
  while (RE2::FindAndConsume(&input, link, &captured)) links.push_back(captured);
  return links;
}

}  // namespace wxsave
