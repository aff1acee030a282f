#include "app/run.h"

#include <ctime>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string_view>

#include "app/album.h"
#include "app/album_walk.h"
#include "app/fallback.h"
#include "archive/archive.h"
#include "archive/article_key.h"
#include "archive/index_page.h"
#include "html/references.h"
#include "net/url_query.h"
#include "platform/date.h"
#include "platform/harvest.h"
#include "platform/page_vars.h"
#include "platform/refusal.h"
#include "platform/rewrite.h"
#ifdef WXSAVE_HAVE_MARKDOWN
#include "markdown/markdown.h"
#endif
#include "media/audio.h"
#include "media/video.h"
#include "naming/trim_name.h"
#include "net/fetch.h"
#include "offline/offline.h"
#include "offline/resource_fetcher.h"
#include "sys/console.h"
#include "sys/output_file.h"

namespace wxsave {
namespace {

constexpr std::string_view kPrompt = "Quenvar提示你，请输入文章链接：";
constexpr std::string_view kCountLine = "文章总数";

// The white space that terminals and chat clients put around a pasted link:
// ASCII's and the rest of Unicode's (the no-break and ideographic spaces
// most often), and the byte order mark that Windows editors start a saved
// file with (`wxsave < link.txt`). None of it can stand in a URL, so
// trimming it never changes a link.
// clang-format off
constexpr std::string_view kSpaces[] = {
    " ", "\t", "\r", "\n", "\v", "\f", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80",
    "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
    "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80", "\xEF\xBB\xBF"};
// clang-format on

std::string_view trimSpace(std::string_view line) {
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    for (std::string_view space : kSpaces) {
      for (; line.starts_with(space); trimmed = true) line.remove_prefix(space.size());
      for (; line.ends_with(space); trimmed = true) line.remove_suffix(space.size());
    }
  }
  return line;
}

std::string readLink(std::istream& in, std::ostream& out) {
  printText(out, kPrompt);
  std::string line;
  if (!std::getline(in, line)) throw std::runtime_error("no link was entered (end of input)");
  std::string link(trimSpace(line));  // a Windows line end too
  if (link.empty()) throw std::runtime_error("no link was entered (the line is empty)");
  return link;
}

#ifdef WXSAVE_HAVE_MARKDOWN
// The link from the working directory to the Markdown file of the article
// at `url`: one this run wrote, or one the archive records.
std::optional<std::string> markdownFileOf(const std::string& url, const Session& session) {
  std::string key = articleKey(url);
  if (const std::string* file = session.markdown->find(key)) return fileLink(*file);
  if (session.archive == nullptr) return std::nullopt;
  std::optional<ArticleRecord> recorded = session.archive->find(key);
  if (!recorded || !recorded->markdown) return std::nullopt;
  // The record names it from its own folder.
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
#endif

// Everything after the page's arrival: any error here sends the page to the
// fallback file instead. Returns what it saved, every file named. A page
// that is no article but a notice of the platform throws a PlatformRefusal,
// which says so in the platform's words.
ArticleRecord capture(const std::string& link, const std::string& page, const std::string& content,
                      const std::string& final_url, const Session& session) {
  std::optional<std::string> title = findTitle(content);
  std::optional<std::string> ct = findTime(content);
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
  if (session.offline || session.markdown != nullptr) fetcher.emplace(session.headers);
  if (!session.offline) {
    writeFile(saved.page, content, FileMode::text);
  } else {
    // An image that failed leaves a page that reads without it: it is kept
    // and recorded like any other, or every later run would fetch the
    // article, its clips and its video again for an image that may never
    // come back.
    std::string report =
        offlineReport(writeOfflinePage(saved.page, content, link, clips, saved_video, *fetcher));
    if (!report.empty()) printLine(session.out, report);
  }
#ifdef WXSAVE_HAVE_MARKDOWN
  if (session.markdown != nullptr) {
    MarkdownArticle markdown{date + "_" + trimName(*title) + ".md",
                             page,
                             link,
                             *title,
                             *ct,
                             utcTimestamp(static_cast<int64_t>(std::time(nullptr))),
                             clips,
                             saved_video,
                             [&session](const std::string& url) { return markdownFileOf(url, session); }};
    std::string report = markdownReport(writeMarkdown(markdown, *fetcher));
    if (!report.empty()) printLine(session.out, report);
    session.markdown->add(articleKey(link), markdown.file);
    saved.markdown = markdown.file;
  }
#endif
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
  std::string content = rewrite(*page, session.platform.resource_host);
  std::optional<ArticleRecord> saved;
  try {
    saved = capture(link, *page, content, final_url, session);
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
    std::optional<std::vector<std::string>> listed;
    std::string title;
    try {
      listed = skippable(session, [&] { return albumLinks(*album, session, {}, &title); });
    } catch (const VerificationWall& wall) {
      if (!session.keep_going || session.archive != nullptr) throw;  // as for an article page
      printLine(session.out, wall.what());
      ++session.walled_pages;
      return;
    }
    if (!listed) {
      ++session.skipped_pages;
      return;
    }
    if (session.albums != nullptr) session.albums->listed(*album, title, session.platform.article_host);
    urls = std::move(*listed);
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
  std::optional<std::string> start;
  try {
    start = session.pace_articles ? session.article_pages.paced([&] { return startPage(url, session); })
                                  : startPage(url, session);
  } catch (const VerificationWall& wall) {
    if (!session.keep_going || session.archive != nullptr) throw;  // as for an article page
    printLine(session.out, wall.what());
    ++session.walled_pages;
    return;
  }
  if (!start) {
    ++session.skipped_pages;
    return;
  }
  if (session.albums != nullptr) {
    if (std::optional<std::string> biz = queryParameter(decodeHtmlReferences(url), "__biz"))
      session.albums->addAccount(*biz);
    session.albums->scan(*start, session.platform.article_host);
  }
  urls = harvest(*start, session.platform.article_host);
  urls.push_back(url);
  captureAll(urls, session);
}

}  // namespace wxsave
