// The run: from the prompt to the last article.
#ifndef WXSAVE_APP_RUN_H_
#define WXSAVE_APP_RUN_H_

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <string>

#include "app/pace.h"
#include "net/headers.h"
#include "platform/platform.h"

namespace wxsave {

class AlbumWalk;
class Archive;
class PlatformRefusal;
class MarkdownShelf;
class Book;

// What every article of a run shares.
struct Session {
  Headers headers;
  Platform platform;
  std::ostream& out;           // progress lines, flushed as they are written
  bool offline = false;        // pages saved with their images and stylesheets inside
  Archive* archive = nullptr;  // the record of saved articles, with --archive
  bool keep_going = false;     // a page that can't be fetched is skipped, with a line
  size_t skipped_pages = 0;    // how many were, so far: also known after a throw
  // Album list pages, a second apart whatever album they are of (app/album.h).
  Pace list_pages{std::chrono::seconds(1)};
  size_t walled_pages = 0;  // with keep_going, pages the platform's verification stood in for
  // With --markdown: each article also as DATE_TITLE.md, and the run's
  // Markdown files so far.
  MarkdownShelf* markdown = nullptr;
  // Markdown files that could not be written, so far: their articles' pages
  // kept their names, and the articles are not recorded.
  size_t unwritten_markdown = 0;
  // Any option or link argument was given: a page that the script
  // variables name no title or time may be named by its script data
  // (platform/post_vars.h). A bare run names pages by the variables alone.
  bool reads_post_data = false;
  // Article pages, 2 s apart where `pace_articles` says so: in runs that go
  // on past pages not captured (keep_going, an archive, an album's
  // articles, a recheck), where nothing else spaces them out. A bare run
  // keeps its own timing, the voice stage's pause.
  Pace article_pages{std::chrono::seconds(2)};
  bool pace_articles = false;
  // With --epub: the book of the run's articles, gathered as they come.
  Book* book = nullptr;
  // With --albums: the albums the run's pages link to, and the articles
  // asked for so far, each asked for once.
  AlbumWalk* albums = nullptr;
};

// Prompts for a link on `in`, then goes on as runLink. Returns after the last
// article; throws when the run ends early (no link, a page that can't be
// fetched, a fallback file that can't be written, a record line that can't
// be written).
void run(std::istream& in, Session& session);

// Harvests the article links of the page of `url` and captures each of them,
// then `url` itself. For an album link (platform/album_form.h), the articles that
// its list pages name instead: the album link itself is neither fetched nor
// captured. Throws as run does; with keep_going a start page that can't be
// fetched, or an album list page that can't be fetched or read, is one
// skipped page, and nothing is captured. With session.albums, the link's
// account is one whose albums are walked, and the start page and each page
// captured are read for album links.
void runLink(const std::string& url, Session& session);

// Captures one article: its page as date_title.html, or as a numbered
// fallback file when anything after the page's arrival fails. An article
// that the archive holds, saved or found gone, is not fetched: one line says
// so; with a book, one saved goes into it from its saved page. Once all its
// files are named, a captured article is added to the archive; with
// --markdown, only once its Markdown file is too: one that can't be written
// is a line, the page keeping its name. A page of no article that is a
// notice of the platform (see platform/refusal.h) is reported in its words; with
// an archive, a deleted or removed article is recorded as such instead of
// kept in a fallback file, and a verification throws VerificationWall; with
// keep_going alone, a verification is one line and counted in walled_pages.
// Throws only when the page can't be fetched (returns false instead with
// keep_going, after a line naming the link and the reason), the fallback
// file can't be written, the record can't be, or as said for a verification.
bool article(const std::string& mp_url, Session& session);

// Records in session.archive that the article of `key` is gone, as
// `refusal` says: its status, the platform's words, and now. Throws when the
// line can't be written.
void recordGone(const PlatformRefusal& refusal, const std::string& key, const Session& session);

}  // namespace wxsave

#endif  // WXSAVE_APP_RUN_H_
