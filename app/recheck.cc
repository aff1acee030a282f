#include "app/recheck.h"

#include <exception>
#include <optional>

#include "app/page_vars.h"
#include "app/refusal.h"
#include "app/rewrite.h"
#include "archive/archive.h"
#include "net/fetch.h"
#include "sys/console.h"

namespace wxsave {
size_t recheck(Session& session) {
  size_t unchecked = 0;
  session.archive->forEachStanding([&](const ArticleRecord& saved) {
    std::string said = saved.date + " " + saved.title + " (";
    FetchResult result;
    try {
      // At the pace of any run's article pages: the platform sees no faster
      // traffic from a recheck than from a run.
      result =
          session.article_pages.paced([&] { return fetch(saved.link, session.headers, ProxyMode::direct); });
    } catch (const std::exception& e) {
      printLine(session.out, said + "could not be checked: " + e.what() + ")");
      ++unchecked;
      return;
    }
    std::string final_url = result.url;
    std::string page = text(std::move(result));
    std::string content = rewrite(page, session.platform.resource_host);
    if (findTitle(content) && findTime(content)) {
      printLine(session.out, said + "still there)");
      return;
    }
    std::optional<Refusal> refusal = findRefusal(page, final_url);
    if (!refusal) {
      printLine(session.out, said + "could not be checked: the page of " + saved.link +
                                 " has neither the article's title and time nor a notice of the platform)");
      ++unchecked;
      return;
    }
    if (refusal->kind == RefusalKind::verification) throwRefusal(std::move(*refusal), saved.link);
    recordGone(PlatformRefusal(*refusal, saved.link), saved.key, session);
    printLine(session.out, said + refusal->meaning + ": " + refusal->words + ")");
  });
  return unchecked;
}

}  // namespace wxsave
