#include "app/album.h"

#include <set>
#include <stdexcept>

#include "app/walk_meter.h"
#include "html/references.h"
#include "net/fetch.h"
#include "platform/refusal.h"
#include "sys/console.h"

namespace wxsave {
namespace {

// Every list page is asked for here and nowhere else, at the pace of
// session.list_pages: a burst of list requests is what brings the
// platform's verification page.
std::string fetchAlbumListPage(const std::string& url, Session& session) {
  FetchResult result =
      session.list_pages.paced([&] { return fetch(url, session.headers, ProxyMode::environment); });
  std::string final_url = result.url;
  std::string body = text(std::move(result));
  // The verification wall stands in for a list page as for an article: by
  // a redirect to its path, whatever it answers there (JSON too), or as an
  // HTML page with its notice. Another answer that is JSON is the list,
  // whatever its titles say.
  size_t first = body.find_first_not_of(" \t\r\n");
  if (walledAt(final_url) || first == std::string::npos || body[first] != '{') {
    std::optional<Refusal> refusal = findRefusal(body, final_url);
    if (refusal && refusal->kind == RefusalKind::verification) throwRefusal(std::move(*refusal), url);
  }
  return body;
}

// An article link in the form the harvest takes from a start page's anchors,
// and one that fetch can send: judged as article() will fetch it, character
// references decoded, so that neither "&#10;" nor a space ends the run.
bool usable(const std::optional<std::string>& url, std::string_view article_host) {
  if (!url) return false;
  std::string link = decodeHtmlReferences(*url);
  std::string start = std::string(article_host) + "/s?";
  if (!link.starts_with("http://" + start) && !link.starts_with("https://" + start)) return false;
  // Nor anything but ASCII, which would go raw into the request line: the
  // U+FFFD that "&#0;" decodes to among them.
  for (char c : link)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
  return true;
}

}  // namespace

std::vector<std::string> albumLinks(const Album& album, Session& session, const AlbumLimits& limits,
                                    std::string* title) {
  std::vector<std::string> links;
  WalkMeter meter;
  std::set<AlbumCursor> followed;
  std::optional<AlbumCursor> after;
  for (size_t pages = 0;; ++pages) {
    std::string url = albumListUrl(session.platform, album, after);
    if (pages == limits.pages) {
      meter.clear();
      printLine(session.out, "the album list ends after " + std::to_string(limits.pages) + " pages; " + url +
                                 " and later pages are not asked for");
      break;
    }
    AlbumListPage page = readAlbumListPage(fetchAlbumListPage(url, session), url);
    if (title != nullptr && pages == 0) *title = page.title.value_or("");
    if (page.items.empty() || (page.last && followed.contains(*page.last))) break;
    for (size_t i = 0; i < page.items.size(); ++i) {
      if (usable(page.items[i].url, session.platform.article_host)) {
        links.push_back(*page.items[i].url);
      } else {
        meter.clear();
        printLine(session.out, "item " + std::to_string(i + 1) + " of the album list page " + url +
                                   " has no usable article link; it is skipped");
      }
    }
    meter.show(pages + 1, links.size());
    if (!page.continues) break;
    if (!page.last)
      throw std::runtime_error("the album list page " + url +
                               " continues, but its last item gives no msgid and itemidx to go on from");
    followed.insert(*page.last);
    after = page.last;
  }
  return links;
}

}  // namespace wxsave
