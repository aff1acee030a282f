#include "app/recheck.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>

#include "archive/archive.h"
#include "net/fetch.h"
#include "platform/page_vars.h"
#include "platform/refusal.h"
#include "platform/rewrite.h"
#include "sys/console.h"
#include "sys/output_file.h"

namespace wxsave {
namespace {

namespace fs = std::filesystem;

fs::path pathOf(const std::string& name) { return fs::path(std::u8string(name.begin(), name.end())); }

// A mark is one short line: anything longer is no mark of ours.
constexpr std::uintmax_t kLargestMark = 64 << 10;

// The key a stopped recheck left in its mark, "" for none. A mark that is
// not one gets a line: the pass then starts from the first article.
std::string readMark(const std::string& mark_path, std::ostream& out) {
  std::error_code error;
  fs::path path = pathOf(mark_path);
  if (!fs::exists(path, error)) return "";
  std::uintmax_t size = fs::file_size(path, error);
  std::string text;
  if (!error && size <= kLargestMark) {
    std::ifstream in(path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  nlohmann::json mark = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (mark.is_object())
    if (auto after = mark.find("after"); after != mark.end() && after->is_string() && !after->empty())
      return after->get<std::string>();
  printLine(out,
            mark_path + " is no mark of where a recheck stopped; the recheck starts from the first article");
  return "";
}

void writeMark(const std::string& mark_path, const std::string& key) {
  writeFile(
      mark_path,
      nlohmann::json{{"after", key}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
      FileMode::binary);
}

// Checks one saved article, with a line saying what the platform says now;
// returns whether it could be checked. Throws VerificationWall at a wall.
bool checkOne(const ArticleRecord& saved, Session& session) {
  std::string said = saved.date + " " + saved.title + " (";
  FetchResult result;
  try {
    // At the pace of any run's article pages: the platform sees no faster
    // traffic from a recheck than from a run.
    result =
        session.article_pages.paced([&] { return fetch(saved.link, session.headers, ProxyMode::direct); });
  } catch (const std::exception& e) {
    printLine(session.out, said + "could not be checked: " + e.what() + ")");
    return false;
  }
  std::string final_url = result.url;
  std::string page = text(std::move(result));
  std::string content = rewrite(page, session.platform.resource_host);
  if (findTitle(content) && findTime(content)) {
    printLine(session.out, said + "still there)");
    return true;
  }
  std::optional<Refusal> refusal = findRefusal(page, final_url);
  if (!refusal) {
    printLine(session.out, said + "could not be checked: the page of " + saved.link +
                               " has neither the article's title and time nor a notice of the platform)");
    return false;
  }
  if (refusal->kind == RefusalKind::verification) throwRefusal(std::move(*refusal), saved.link);
  recordGone(PlatformRefusal(*refusal, saved.link), saved.key, session);
  printLine(session.out, said + refusal->meaning + ": " + refusal->words + ")");
  return true;
}

}  // namespace

std::string recheckMarkPath(const std::string& record_path) { return record_path + ".recheck"; }

size_t recheck(Session& session) {
  size_t unchecked = 0;
  std::string mark_path = recheckMarkPath(session.archive->path());
  std::string after = readMark(mark_path, session.out);
  if (!after.empty() && !session.archive->find(after)) {
    printLine(session.out, mark_path + " names no saved article; the recheck starts from the first article");
    after.clear();
  }
  session.archive->forEachStanding(
      [&](const ArticleRecord& saved) {
        if (!checkOne(saved, session)) ++unchecked;
        // Past it, whatever it turned out to be: a wall or an error from
        // here on goes on after it next time.
        writeMark(mark_path, saved.key);
      },
      after);
  std::error_code error;
  fs::remove(pathOf(mark_path), error);
  if (error) printLine(session.out, "cannot remove " + mark_path + ": " + error.message());
  return unchecked;
}

}  // namespace wxsave
