// The run: from the prompt to the last article.
#ifndef WXSAVE_APP_RUN_H_
#define WXSAVE_APP_RUN_H_

#include <iosfwd>
#include <string>

#include "net/headers.h"
#include "net/platform.h"

namespace wxsave {

// What every article of a run shares.
struct Session {
  Headers headers;
  Platform platform;
  std::ostream& out;     // progress lines, flushed as they are written
  bool offline = false;  // pages saved with their images and stylesheets inside
};

// Prompts for a link on `in`, then goes on as runLink. Returns after the last
// article; throws when the run ends early (no link, a page that can't be
// fetched, a fallback file that can't be written).
void run(std::istream& in, const Session& session);

// Harvests the article links of the page of `url` and captures each of them,
// then `url` itself. Throws as run does.
void runLink(const std::string& url, const Session& session);

// Captures one article: its page as date_title.html, or as a numbered
// fallback file when anything after the page's arrival fails. Throws only
// when the page can't be fetched or the fallback file can't be written.
void article(const std::string& mp_url, const Session& session);

}  // namespace wxsave

#endif  // WXSAVE_APP_RUN_H_
