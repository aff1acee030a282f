#include "app/run.h"

#include <istream>
#include <ostream>
#include <stdexcept>
#include <string_view>

#include "app/date.h"
#include "app/fallback.h"
#include "app/harvest.h"
#include "app/html_references.h"
#include "app/page_vars.h"
#include "app/rewrite.h"
#include "media/audio.h"
#include "media/video.h"
#include "naming/trim_name.h"
#include "net/fetch.h"
#include "offline/offline.h"
#include "sys/console.h"
#include "sys/output_file.h"

namespace wxsave {
namespace {

constexpr std::string_view kPrompt = "Quenvar提示你，请输入文章链接：";
constexpr std::string_view kCountLine = "文章总数";

// The white space that terminals and chat clients put around a pasted link:
// ASCII's, the no-break space and the ideographic space. None of it can
// stand in a URL, so trimming it never changes a link.
constexpr std::string_view kSpaces[] = {" ", "\t", "\r", "\n", "\v", "\f", "\xC2\xA0", "\xE3\x80\x80"};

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

// Everything after the page's arrival: any error here sends the page to the
// fallback file instead.
void capture(const std::string& link, const std::string& page, const std::string& content,
             const Session& session) {
  std::optional<std::string> title = findTitle(content);
  std::optional<std::string> ct = findTime(content);
  if (!title || !ct)
    throw std::runtime_error(std::string("no ") + (!title ? "title" : "publication time") +
                             " in the page of " + link +
                             " (most often a verification or error page, or a deleted article)");
  std::string date = formDate(*ct, link);
  printLine(session.out, date + " " + *title);

  // The media stages read the page as received, not the rewritten content.
  std::vector<SavedClip> clips = audio(page, session.headers, date, *title, session.platform, session.out);
  std::optional<SavedVideo> saved_video = video(page, session.headers, date, session.platform, session.out);

  std::string name = date + "_" + trimName(*title) + ".html";
  if (!session.offline) {
    writeFile(name, content, FileMode::text);
    return;
  }
  std::string report =
      offlineReport(writeOfflinePage(name, content, link, clips, saved_video, session.headers));
  if (!report.empty()) printLine(session.out, report);
}

}  // namespace

void article(const std::string& mp_url, const Session& session) {
  std::string link = decodeHtmlReferences(mp_url);
  std::string page = text(fetch(link, session.headers, ProxyMode::direct));
  std::string content = rewrite(page, session.platform.resource_host);
  try {
    capture(link, page, content, session);
  } catch (const ConsoleError&) {
    throw;  // the run is over: not even the fallback file is written
  } catch (const std::exception& e) {
    std::string kept;
    try {
      kept = writeFallback(content);
    } catch (const std::exception& fallback_error) {
      throw std::runtime_error(
          std::string(e.what()) +
          "; the page could not be kept in a fallback file either: " + fallback_error.what());
    }
    printLine(session.out, std::string(e.what()) + "; the page is kept in " + kept);
  }
}

void run(std::istream& in, const Session& session) { runLink(readLink(in, session.out), session); }

void runLink(const std::string& url, const Session& session) {
  // The start page lives only for the harvest: pages can be large.
  std::vector<std::string> urls =
      harvest(text(fetch(url, session.headers, ProxyMode::environment)), session.platform.article_host);
  urls.push_back(url);
  printLine(session.out, std::string(kCountLine) + " " + std::to_string(urls.size()));
  for (const std::string& mp_url : urls) article(mp_url, session);
}

}  // namespace wxsave
