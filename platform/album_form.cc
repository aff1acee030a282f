#include "platform/album_form.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

#include "net/curl_url.h"
#include "net/url_query.h"
#include "platform/host_link.h"

namespace wxsave {
namespace {

using Json = nlohmann::json;

std::string percentEncoded(const std::string& value) {
  CurlString escaped(curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size())));
  if (!escaped) throw std::bad_alloc();
  return escaped.get();
}

// Real list pages are tens of KB, nested five deep: past these a page is no
// list, and reading it as JSON would cost tens of times its size.
constexpr size_t kLargestListPage = 4 << 20;
constexpr size_t kDeepestListPage = 32;

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The \uXXXX escape at `at` of `text`, if there is one.
std::optional<unsigned> escapeAt(std::string_view text, size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned value = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    if (!isHex(text[i])) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(text[i] <= '9' ? text[i] - '0' : (text[i] | 0x20) - 'a' + 10);
  }
  return value;
}

// `answer` with each escaped half of a surrogate pair that stands alone
// (an emoji cut in half, "\ud83d") written \ufffd, as JavaScript reads
// it: one broken title costs that title a character, not the album its
// page. Nothing for an answer nested deeper than kDeepestListPage.
std::optional<std::string> withLoneSurrogatesReplaced(std::string_view answer) {
  std::string out;
  out.reserve(answer.size());
  bool in_string = false;
  size_t depth = 0;
  for (size_t at = 0; at < answer.size();) {
    char c = answer[at];
    if (!in_string) {
      if (c == '"') in_string = true;
      if ((c == '[' || c == '{') && ++depth > kDeepestListPage) return std::nullopt;
      if ((c == ']' || c == '}') && depth > 0) --depth;
      out += c;
      ++at;
      continue;
    }
    if (c == '"') in_string = false;
    if (c != '\\') {
      out += c;
      ++at;
      continue;
    }
    std::optional<unsigned> unit = escapeAt(answer, at);
    if (!unit || *unit < 0xD800 || *unit > 0xDFFF) {
      out.append(answer.substr(at, std::min<size_t>(2, answer.size() - at)));  // the escape's first two
      at += 2;
      continue;
    }
    std::optional<unsigned> next = escapeAt(answer, at + 6);
    if (*unit <= 0xDBFF && next && *next >= 0xDC00 && *next <= 0xDFFF) {
      out.append(answer.substr(at, 12));
      at += 12;
    } else {
      out += "\\ufffd";
      at += 6;
    }
  }
  return out;
}

// A string or a whole number as decimal text; the platform sends either.
std::optional<std::string> decimal(const Json& value) {
  if (value.is_string() && !value.get_ref<const std::string&>().empty()) return value.get<std::string>();
  if (value.is_number_unsigned()) return std::to_string(value.get<uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
  return std::nullopt;
}

std::optional<std::string> member(const Json& object, const char* name) {
  auto found = object.find(name);
  if (found == object.end()) return std::nullopt;
  return decimal(*found);
}

// ret as a message shows it: a number or a short string as written, a list
// or an object by its kind only. Their text can be as long as the answer,
// and writing it out recurses as deep as they nest.
std::string retText(const Json& ret) {
  if (ret.is_array()) return "[...]";
  if (ret.is_object()) return "{...}";
  std::string text = ret.dump(-1, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
  return text.size() <= 40 ? text : text.substr(0, 40) + "...";
}

AlbumItem itemOf(const Json& entry) {
  AlbumItem item;
  if (auto url = entry.find("url"); url != entry.end() && url->is_string())
    item.url = url->get<std::string>();
  return item;
}

}  // namespace

std::optional<Album> albumOf(std::string_view link, std::string_view article_host) {
  std::optional<HostLink> on_host = hostLinkOf(link, article_host);
  if (!on_host || on_host->path != kAlbumPath) return std::nullopt;
  std::optional<std::string> biz = queryParameter(on_host->decoded, "__biz");
  std::optional<std::string> album_id = queryParameter(on_host->decoded, "album_id");
  if (!biz || biz->empty() || !album_id || album_id->empty()) return std::nullopt;
  return Album{*biz, *album_id};
}

std::string albumLink(const Album& album, std::string_view article_host) {
  return "https://" + std::string(article_host) + std::string(kAlbumPath) +
         "?__biz=" + percentEncoded(album.biz) +
         "&action=getalbum&album_id=" + percentEncoded(album.album_id) + "#wechat_redirect";
}

std::string albumListUrl(const Platform& platform, const Album& album,
                         const std::optional<AlbumCursor>& after) {
  std::string url = platform.album_list_url + "&__biz=" + percentEncoded(album.biz) +
                    "&album_id=" + percentEncoded(album.album_id) + "&count=20&f=json";
  if (after)
    url +=
        "&begin_msgid=" + percentEncoded(after->msgid) + "&begin_itemidx=" + percentEncoded(after->itemidx);
  return url;
}

AlbumListPage readAlbumListPage(std::string_view answer, const std::string& url) {
  auto fail = [&](const std::string& what) {
    throw std::runtime_error("the album list page " + url + " " + what);
  };
  if (answer.size() > kLargestListPage)
    fail("is larger than " + std::to_string(kLargestListPage >> 20) + " MiB, which no list page is");
  std::optional<std::string> repaired = withLoneSurrogatesReplaced(answer);
  if (!repaired)
    fail("is nested deeper than " + std::to_string(kDeepestListPage) + ", which no list page is");
  Json json = Json::parse(*repaired, nullptr, /*allow_exceptions=*/false);
  repaired.reset();
  if (json.is_discarded()) fail("is not JSON");
  if (!json.is_object()) fail("is not a JSON object");
  if (auto base = json.find("base_resp"); base != json.end() && base->is_object()) {
    if (auto ret = base->find("ret"); ret != base->end() && decimal(*ret) != "0")
      fail("answers ret " + retText(*ret) + " instead of 0");
  }
  auto resp = json.find("getalbum_resp");
  if (resp == json.end() || !resp->is_object()) fail("has no getalbum_resp");

  AlbumListPage page;
  const Json* last = nullptr;
  if (auto list = resp->find("article_list"); list != resp->end() && !list->is_null()) {
    if (list->is_array()) {
      for (const Json& entry : *list) page.items.push_back(entry.is_object() ? itemOf(entry) : AlbumItem{});
      if (!list->empty()) last = &list->back();
    } else if (list->is_object()) {
      // A page of one item carries it as itself.
      page.items.push_back(itemOf(*list));
      last = &*list;
    } else {
      fail("has an article_list that is neither a list nor an item");
    }
  }
  if (last != nullptr && last->is_object()) {
    std::optional<std::string> msgid = member(*last, "msgid");
    std::optional<std::string> itemidx = member(*last, "itemidx");
    if (msgid && itemidx) page.last = AlbumCursor{*msgid, *itemidx};
  }
  if (auto base = resp->find("base_info"); base != resp->end() && base->is_object())
    if (auto title = base->find("title"); title != base->end() && title->is_string())
      page.title = title->get<std::string>();
  page.continues = member(*resp, "continue_flag") == "1";
  return page;
}

}  // namespace wxsave
