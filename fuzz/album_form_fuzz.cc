// An album list page's answer: a clear one-line error naming the list page,
// or as many items as its article_list holds, and a next page's URL that no
// value of the answer can add a parameter to. The same bytes as a link: an
// album only with both of its values.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/album_form.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace wxsave;
  std::string answer(reinterpret_cast<const char*>(data), size);
  const std::string url = "https://mp.weixin.qq.com/mp/appmsgalbum?action=getalbum";
  Platform platform = builtinPlatform();
  try {
    AlbumListPage page = readAlbumListPage(answer, url);
    nlohmann::json resp = nlohmann::json::parse(answer).at("getalbum_resp");
    nlohmann::json list = resp.contains("article_list") ? resp["article_list"] : nlohmann::json();
    fuzz::require(page.items.size() == (list.is_array()    ? list.size()
                                        : list.is_object() ? 1
                                                           : 0),
                  "every item read");
    if (page.last) {
      std::string next = albumListUrl(platform, Album{"B", "A"}, page.last);
      fuzz::require(std::count(next.begin(), next.end(), '&') == 6 && next.find('#') == std::string::npos,
                    "a cursor adds no parameter");
    }
  } catch (const std::runtime_error& e) {
    std::string message = e.what();
    fuzz::require(message.starts_with("the album list page " + url + " "), "an error names the list page");
    fuzz::require(message.find('\n') == std::string::npos, "an error is one line");
  }
  if (std::optional<Album> album = albumOf(answer, kArticleHost))
    fuzz::require(!album->biz.empty() && !album->album_id.empty(), "an album has both values");
  return 0;
}
