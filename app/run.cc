#include "app/run.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <istream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string_view>

#include "app/album.h"
#include "app/album_walk.h"
#include "app/fallback.h"
#include "app/given_link.h"
#include "archive/archive.h"
#include "archive/article_key.h"
#include "archive/index_page.h"
#include "book/book.h"
#include "html/charset_declarations.h"
#include "html/references.h"
#include "markdown/markdown.h"
#include "media/audio.h"
#include "media/video.h"
#include "naming/trim_name.h"
#include "net/fetch.h"
#include "net/url_query.h"
#include "offline/data_body.h"
#include "offline/offline.h"
#include "offline/resource_fetcher.h"
#include "platform/album_links.h"
#include "platform/article_body.h"
#include "platform/date.h"
#include "platform/harvest.h"
#include "platform/page_vars.h"
#include "platform/post_vars.h"
#include "platform/refusal.h"
#include "platform/rewrite.h"
#include "sys/console.h"
#include "sys/os.h"
#include "sys/output_file.h"

namespace wxsave {
namespace {

constexpr std::string_view kPrompt = "Quenvar提示你，请输入文章链接：";
constexpr std::string_view kCountLine = "文章总数";

std::string readLink(std::istream& in, std::ostream& out) {
  printText(out, kPrompt);
  std::string line;
  if (!std::getline(in, line)) throw std::runtime_error("no link was entered (end of input)");
  std::string link(trimLinkSpace(line));  // a Windows line end too
  if (link.empty()) throw std::runtime_error("no link was entered (the line is empty)");
  return link;
}

// The article in the run's book, with a line for its images that failed;
// one that can't be put in (a full temporary folder) costs it its chapter
// only, with a line.
void addToBook(const BookArticle& article, ResourceFetcher& fetcher, const Session& session) {
  try {
    std::string report = bookReport(session.book->add(article, fetcher));
    if (!report.empty()) printLine(session.out, report);
  } catch (const ConsoleError&) {
    throw;
  } catch (const std::exception& e) {
    printLine(session.out, std::string(e.what()) + "; the article is not in the book");
    session.book->leaveOut();
  }
}

// The link from the working directory to the Markdown file of the article
// at `url`: one this run wrote, or one the archive records.
std::optional<std::string> markdownFileOf(const std::string& url, const Session& session) {
  std::string key = articleKey(url);
  if (const std::string* file = session.markdown->find(key)) return fileLink(*file);
  if (session.archive == nullptr) return std::nullopt;
  std::optional<ArticleRecord> recorded = session.archive->find(key);
  // The record names it from its own folder, and a name that leaves it (a
  // record written by hand or another tool) is no file of the archive's,
  // as for the index.
  if (!recorded || !recorded->markdown || !staysInsideFolder(*recorded->markdown)) return std::nullopt;
  namespace fs = std::filesystem;
  std::error_code error;
  const std::string& index = session.archive->indexPath();
  fs::path folder = fs::path(std::u8string(index.begin(), index.end())).parent_path();
  fs::path file = folder / fs::path(std::u8string(recorded->markdown->begin(), recorded->markdown->end()));
  fs::path relative = fs::relative(fs::absolute(file, error), fs::current_path(), error);
  if (error || relative.empty()) return std::nullopt;
  std::u8string text = relative.generic_u8string();
  return fileLink(std::string(text.begin(), text.end()));
}

// Everything after the page's arrival: any error here sends the page to the
// fallback file instead. Returns what it saved, every file named. A page
// that is no article but a notice of the platform throws a PlatformRefusal,
// which says so in the platform's words.
ArticleRecord capture(const std::string& link, const std::string& page, const std::string& content,
                      const std::string& final_url, const Session& session, bool& markdown_missing) {
  std::optional<std::string> title = findTitle(content);
  std::optional<std::string> ct = findTime(content);
  if (session.reads_post_data) {
    // Text posts name neither in the variables, only in their data.
    if (!title) title = postTitle(page);
    if (!ct) ct = postTime(page);
  }
  if (!title || !ct) {
    if (std::optional<Refusal> refusal = findRefusal(page, final_url))
      throwRefusal(std::move(*refusal), link);
    throw std::runtime_error(std::string("no ") + (!title ? "title" : "publication time") +
                             " in the page of " + link +
                             " (most often a verification or error page, or a deleted article)");
  }
  std::string date = formDate(*ct, link);
  printLine(session.out, date + " " + *title);

  // The media stages read the page as received, not the rewritten content.
  std::vector<SavedClip> clips = audio(page, session.headers, date, *title, session.platform, session.out);
  std::optional<SavedVideo> saved_video = video(page, session.headers, date, session.platform, session.out);

  ArticleRecord saved;
  saved.link = link;
  saved.date = date;
  saved.title = *title;
  saved.page = date + "_" + trimName(*title) + ".html";
  for (const SavedClip& clip : clips) saved.clips.push_back(clip.file);
  if (saved_video) saved.video = saved_video->file;
  // One fetcher for the page's images, so that the Markdown file's come once.
  std::optional<ResourceFetcher> fetcher;
  BodyChoice body;
  if (session.offline || session.markdown != nullptr || session.book != nullptr) {
    fetcher.emplace(session.headers);
    body = chooseBody(page);
    for (const std::string& problem : body.problems) {
      std::string line = link + ": ";
      printLine(session.out, line.append(problem));
    }
  }
  if (!session.offline) {
    writeFile(saved.page, content, FileMode::text);
  } else {
    // The page's script would draw a body kept in its data; an offline
    // page runs none, so the body is written into it, with the page's
    // edits like the rest, and its declarations naming the charset the
    // file is written in, as the page's own do.
    std::string with_body;
    if (!body.html.empty())
      with_body =
          withDataBody(content, withUtf8Declarations(rewrite(body.html, session.platform.resource_host)));
    // An image that failed leaves a page that reads without it: it is kept
    // and recorded like any other, or every later run would fetch the
    // article, its clips and its video again for an image that may never
    // come back.
    std::string report =
        offlineReport(writeOfflinePage(saved.page, body.html.empty() ? std::string_view(content) : with_body,
                                       link, clips, saved_video, *fetcher));
    if (!report.empty()) printLine(session.out, report);
  }
  if (session.markdown != nullptr) {
    MarkdownArticle markdown{date + "_" + trimName(*title) + ".md",
                             page,
                             link,
                             *title,
                             *ct,
                             utcTimestamp(static_cast<int64_t>(std::time(nullptr))),
                             clips,
                             saved_video,
                             [&session](const std::string& url) { return markdownFileOf(url, session); },
                             &body};
    // The page has its name by now: a failure here is no fallback file,
    // but a line, and an article the record leaves out, so that a later
    // run writes its Markdown file.
    std::optional<MarkdownOutcome> outcome;
    try {
      outcome = writeMarkdown(markdown, *fetcher);
    } catch (const ConsoleError&) {
      throw;
    } catch (const std::exception& e) {
      printLine(session.out, std::string(e.what()) + "; " + markdown.file + " is not written");
    }
    if (outcome) {
      std::string report = markdownReport(*outcome);
      if (!report.empty()) printLine(session.out, report);
    }
    // A body past the Markdown limit never gets its file: the article is
    // whole without it, and recorded, or every run would fetch it again.
    if (!outcome) markdown_missing = true;
    if (outcome && !outcome->body_too_large) {
      session.markdown->add(articleKey(link), markdown.file);
      saved.markdown = markdown.file;
    }
  }
  // The article's files are all named by now: the book, renamed into place
  // at the end, must replace none of them.
  if (session.book != nullptr) {
    session.book->noteArticleFile(saved.page);
    if (saved.markdown) session.book->noteArticleFile(*saved.markdown);
    for (const std::string& clip : saved.clips) session.book->noteArticleFile(clip);
    if (saved.video) session.book->noteArticleFile(*saved.video);
    addToBook({articleKey(link), link, *title, date, page}, *fetcher, session);
  }
  return saved;
}

// What `get` returns; with keep_going, nothing after a line that says why
// it failed.
template <typename Get>
auto skippable(const Session& session, const Get& get) -> std::optional<decltype(get())> {
  if (!session.keep_going) return get();
  try {
    return get();
  } catch (const ConsoleError&) {
    throw;
  } catch (const VerificationWall&) {
    throw;  // no page that failed: the platform's, met where it stands
  } catch (const std::exception& e) {
    printLine(session.out, e.what());
    return std::nullopt;
  }
}

// The page of `link` as text, and in `final_url` where it came from after
// redirects; with keep_going, nothing after a line that says why it can't
// be fetched.
std::optional<std::string> fetchPage(const std::string& link, ProxyMode proxy, const Session& session,
                                     std::string* final_url = nullptr) {
  return skippable(session, [&] {
    FetchResult result = fetch(link, session.headers, proxy);
    if (final_url != nullptr) *final_url = result.url;
    return text(std::move(result));
  });
}

// An article page as fetchPage fetches it, at the pace of
// session.article_pages where the run asks for one.
std::optional<std::string> fetchArticlePage(const std::string& link, Session& session,
                                            std::string* final_url) {
  if (!session.pace_articles) return fetchPage(link, ProxyMode::direct, session, final_url);
  return session.article_pages.paced([&] { return fetchPage(link, ProxyMode::direct, session, final_url); });
}

// Keeps `content` in a numbered fallback file after `error`, with a line
// saying both.
void keepInFallback(const std::string& content, const std::exception& error, const Session& session) {
  std::string kept;
  try {
    kept = writeFallback(content);
  } catch (const std::exception& fallback_error) {
    throw std::runtime_error(
        std::string(error.what()) +
        "; the page could not be kept in a fallback file either: " + fallback_error.what());
  }
  printLine(session.out, std::string(error.what()) + "; the page is kept in " + kept);
}

// The start page of `url`, as fetchPage fetches it. In a paced run (one
// that goes on past pages not captured) the platform's verification in its
// place is met there, as at an album's list page, rather than harvested
// and asked for again as the start article.
std::optional<std::string> startPage(const std::string& url, const Session& session) {
  std::string final_url;
  std::optional<std::string> start = fetchPage(url, ProxyMode::environment, session, &final_url);
  if (start && session.pace_articles) {
    std::optional<Refusal> refusal = findRefusal(*start, final_url);
    if (refusal && refusal->kind == RefusalKind::verification) throwRefusal(std::move(*refusal), url);
  }
  return start;
}

void captureAll(const std::vector<std::string>& urls, Session& session) {
  printLine(session.out, std::string(kCountLine) + " " + std::to_string(urls.size()));
  for (const std::string& mp_url : urls)
    if (!article(mp_url, session)) ++session.skipped_pages;
}
// A saved page, as the record names it: a regular file (no FIFO to wait
// on), of no more than a page may be.
std::string readSavedPage(const std::string& name) {
  namespace fs = std::filesystem;
  constexpr uint64_t kMaxPage = uint64_t{256} << 20;
  fs::path path(std::u8string(name.begin(), name.end()));
  std::error_code error;
  if (!fs::is_regular_file(path, error)) throw std::runtime_error("cannot read " + name + ": no such file");
  uint64_t size = fs::file_size(path, error);
  if (error || size > kMaxPage)
    throw std::runtime_error("cannot read " + name + ": " +
                             (error ? error.message() : "larger than 256 MiB"));
  std::ifstream in(path, std::ios::binary);
  std::string page(static_cast<size_t>(size), '\0');
  if (!in.read(page.data(), static_cast<std::streamsize>(page.size())))
    throw std::runtime_error("cannot read " + name + ": " + errorText(errno));
  return page;
}

// The article the record holds, in the book from its saved page: not
// fetched again. A page that can't be read leaves it out, with a line.
void addSavedToBook(const ArticleRecord& recorded, const std::string& key, const Session& session) {
  if (session.book == nullptr || session.book->holds(key)) return;
  // As index.html links it: a record written by hand may name any file.
  if (!staysInsideFolder(recorded.page)) {
    printLine(session.out,
              recorded.page + " lies outside the record's folder; the article is not in the book");
    session.book->leaveOut();
    return;
  }
  namespace fs = std::filesystem;
  const std::string& index = session.archive->indexPath();
  fs::path folder = fs::path(std::u8string(index.begin(), index.end())).parent_path();
  fs::path file = folder / fs::path(std::u8string(recorded.page.begin(), recorded.page.end()));
  std::u8string shown = file.generic_u8string();
  std::string name(shown.begin(), shown.end());
  // Its files stay theirs, whatever FILE names.
  session.book->noteArticleFile(name);
  if (recorded.markdown && staysInsideFolder(*recorded.markdown)) {
    std::u8string markdown =
        (folder / fs::path(std::u8string(recorded.markdown->begin(), recorded.markdown->end())))
            .generic_u8string();
    session.book->noteArticleFile(std::string(markdown.begin(), markdown.end()));
  }
  std::string page;
  try {
    page = readSavedPage(name);
  } catch (const std::exception& e) {
    printLine(session.out, std::string(e.what()) + "; the article is not in the book");
    session.book->leaveOut();
    return;
  }
  ResourceFetcher fetcher(session.headers);
  addToBook({key, recorded.link, recorded.title, recorded.date, page}, fetcher, session);
}

// `get()` for the page a link's articles come from (an album's list, a
// start page): nothing when it is not had, counted as skipped or walled. A
// wall ends the run as at an article page, but for a run that goes on past
// pages (-k) without a record.
template <typename Get>
auto firstPage(Session& session, Get get) -> decltype(get()) {
  try {
    auto got = get();
    if (!got) ++session.skipped_pages;
    return got;
  } catch (const VerificationWall& wall) {
    if (!session.keep_going || session.archive != nullptr) throw;
    printLine(session.out, wall.what());
    ++session.walled_pages;
    return std::nullopt;
  }
}

}  // namespace

bool article(const std::string& mp_url, Session& session) {
  std::string link = decodeHtmlReferences(mp_url);
  std::string key;
  if (session.albums != nullptr) {
    // Two albums list one article, or an album lists one saved already.
    if (const std::string* shown = session.albums->askedBefore(articleKey(link))) {
      printLine(session.out, *shown + " (asked for before in this run)");
      return true;
    }
    session.albums->asked(articleKey(link), link);
  }
  if (session.archive != nullptr) {
    key = articleKey(link);
    if (std::optional<ArticleRecord> recorded = session.archive->find(key)) {
      printLine(session.out, recorded->date + " " + recorded->title + " (saved before)");
      addSavedToBook(*recorded, key, session);
      return true;
    }
    if (std::optional<ArticleRecord> gone = session.archive->findGone(key)) {
      printLine(session.out, link + " (found " + gone->status + " before: " + gone->notice + ")");
      return true;
    }
  }
  std::string final_url;
  std::optional<std::string> page = fetchArticlePage(link, session, &final_url);
  if (!page) return false;
  // The text is UTF-8 whatever charset it came in: so is what the file says.
  std::string content = withUtf8Declarations(rewrite(*page, session.platform.resource_host));
  std::optional<ArticleRecord> saved;
  bool markdown_missing = false;
  try {
    saved = capture(link, *page, content, final_url, session, markdown_missing);
  } catch (const ConsoleError&) {
    throw;  // the run is over: not even the fallback file is written
  } catch (const VerificationWall& wall) {
    if (session.archive != nullptr) throw;  // pushing on makes the wall last longer
    if (!session.keep_going) {
      keepInFallback(content, wall, session);
    } else {
      printLine(session.out, wall.what());  // a page not had, like one not fetched
      ++session.walled_pages;
    }
  } catch (const PlatformRefusal& gone) {
    if (session.archive != nullptr) {
      recordGone(gone, key, session);
      printLine(session.out, std::string(gone.what()) + "; recorded as " + gone.status());
    } else {
      keepInFallback(content, gone, session);
    }
  } catch (const std::exception& e) {
    keepInFallback(content, e, session);
  }
  if (saved && session.albums != nullptr) {
    session.albums->asked(articleKey(link), saved->date + " " + saved->title);
    session.albums->scan(*page, session.platform.article_host);
  }
  // Without its Markdown file an article is not whole: not recorded.
  if (saved && markdown_missing) {
    ++session.unwritten_markdown;
    saved.reset();
  }
  if (saved && session.archive != nullptr) {
    saved->key = key;
    saved->saved = utcTimestamp(static_cast<int64_t>(std::time(nullptr)));
    session.archive->add(std::move(*saved));
  }
  return true;
}

void recordGone(const PlatformRefusal& refusal, const std::string& key, const Session& session) {
  ArticleRecord gone;
  gone.key = key;
  gone.link = refusal.link();
  gone.status = refusal.status();
  gone.notice = refusal.refusal().words;
  gone.seen = utcTimestamp(static_cast<int64_t>(std::time(nullptr)));
  session.archive->add(std::move(gone));
}

void run(std::istream& in, Session& session) { runLink(readLink(in, session.out), session); }

void runLink(const std::string& url, Session& session) {
  std::vector<std::string> urls;
  if (std::optional<Album> album = albumOf(url, session.platform.article_host)) {
    if (session.albums != nullptr) {
      session.albums->addAccount(album->biz);
      session.albums->walking(*album);
    }
    std::optional<std::string> album_title;
    std::optional<std::vector<std::string>> listed = firstPage(session, [&] {
      return skippable(session, [&] { return albumLinks(*album, session, {}, &album_title); });
    });
    if (!listed) return;
    if (session.albums != nullptr)
      session.albums->listed(*album, album_title.value_or(""), *listed, session.platform.article_host);
    urls = std::move(*listed);
    if (session.book != nullptr && album_title)
      session.book->setAlbum(*album_title, "album " + album->biz + " " + album->album_id);
    // Its articles come at the pace of a run that goes on past pages not
    // captured, whatever the options.
    bool paced = session.pace_articles;
    session.pace_articles = true;
    struct Restore {
      Session& session;
      bool paced;
      ~Restore() { session.pace_articles = paced; }
    } restore{session, paced};
    captureAll(urls, session);
    return;
  }
  // The start page lives only for the harvest: pages can be large.
  std::optional<std::string> start = firstPage(session, [&] {
    return session.pace_articles ? session.article_pages.paced([&] { return startPage(url, session); })
                                 : startPage(url, session);
  });
  if (!start) return;
  if (session.albums != nullptr) {
    std::optional<std::string> biz = queryParameter(decodeHtmlReferences(url), "__biz");
    if (!biz || biz->empty()) biz = pageAccount(*start);  // a short link names none
    if (biz) session.albums->addAccount(*biz);
    session.albums->scan(*start, session.platform.article_host);
  }
  urls = harvest(*start, session.platform.article_host);
  urls.push_back(url);
  captureAll(urls, session);
}

}  // namespace wxsave
