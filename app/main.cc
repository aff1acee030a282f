// wxsave: saves WeChat articles, with their voice clips and first video, to
// the working directory. Takes start links as arguments, or reads one from
// stdin.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/album_walk.h"
#include "app/command_line.h"
#include "app/given_link.h"
#include "app/recheck.h"
#include "app/run.h"
#include "archive/album_memory.h"
#include "archive/archive.h"
#include "book/book.h"
#include "markdown/markdown.h"
#include "net/headers.h"
#include "platform/album_form.h"
#include "platform/platform.h"
#include "platform/refusal.h"
#include "sys/console.h"
#include "sys/os.h"

namespace {

// One line on stderr. Messages carry titles and names from the network: a
// terminal must not take them for its own codes.
void printError(const std::string& message) {
  std::cout.flush();
  std::cerr << "wxsave: " << (wxsave::stderrIsTerminal() ? wxsave::terminalText(message) : message)
            << std::endl;
}

// Walks every album `memory` remembers, those listed longest ago first, so
// that albums past the bound of one run come first in the next.
void watch(const wxsave::AlbumMemory& memory, wxsave::Session& session) {
  std::vector<const wxsave::RememberedAlbum*> albums;
  for (const wxsave::RememberedAlbum& album : memory.albums()) albums.push_back(&album);
  if (albums.empty())
    throw std::runtime_error(wxsave::AlbumMemory::pathFor(session.archive->path()) +
                             " remembers no album yet: give a LINK of the account to start from");
  std::stable_sort(albums.begin(), albums.end(),
                   [](const auto* a, const auto* b) { return a->listed < b->listed; });
  for (const wxsave::RememberedAlbum* remembered : albums) {
    if (std::optional<wxsave::Album> album =
            wxsave::albumOf(remembered->link, session.platform.article_host)) {
      session.albums->addAccount(album->biz);
      session.albums->add(*album);
    }
  }
  session.albums->walk(session);
}

// Opens the albums remembered beside the record `record` into `memory`
// for the index, in a run without --albums: none when there is no such
// file; when it can't be read, one line says so and the index lists none.
void openForIndex(std::optional<wxsave::AlbumMemory>& memory, const std::string& record) {
  std::string path = wxsave::AlbumMemory::pathFor(record);
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::path(std::u8string(path.begin(), path.end())), error)) return;
  try {
    memory.emplace(path, std::cerr);
  } catch (const std::exception& e) {
    printError(std::string(e.what()) + "; index.html lists no album");
  }
}

// The book's FILE, unless it names a file the record keeps (the record, its
// index, its albums, its recheck mark): the book, renamed into place at the
// end, would replace it. Asked once the record exists, so that another name
// for the same file is seen too.
void refuseRecordFiles(const std::string& book, const wxsave::Archive& archive, const std::string& record) {
  namespace fs = std::filesystem;
  auto path_of = [](const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); };
  std::error_code error;
  fs::path book_path = fs::weakly_canonical(path_of(book), error);
  if (error) book_path = fs::absolute(path_of(book), error).lexically_normal();
  for (const auto& [file, what] : {std::pair{record, "the record"},
                                   {archive.indexPath(), "the record's index"},
                                   {wxsave::AlbumMemory::pathFor(record), "the record's albums"},
                                   {wxsave::recheckMarkPath(record), "the record's recheck mark"}}) {
    std::error_code other_error;
    fs::path path = fs::weakly_canonical(path_of(file), other_error);
    if (other_error) path = fs::absolute(path_of(file), other_error).lexically_normal();
    if (path == book_path || fs::equivalent(path_of(book), path_of(file), other_error))
      throw std::runtime_error("cannot write the book " + book + ": it is " + what);
  }
}

// The whole program but for the console's set-up and the final wait.
int runProgram(const std::vector<std::string>& args) {
  wxsave::CommandLine command = wxsave::parseCommandLine(args);
  switch (command.action) {
    case wxsave::CommandLine::Action::help:
      std::cout << wxsave::usageText();
      return 0;
    case wxsave::CommandLine::Action::version:
      std::cout << wxsave::versionLine() << '\n';
      return 0;
    case wxsave::CommandLine::Action::bad_usage:
      std::cerr << "wxsave: " << command.error << "\nTry 'wxsave --help' for more information.\n";
      return 2;
    case wxsave::CommandLine::Action::run:
      break;
  }

  // Said before anything is fetched: the run that follows saves a page of
  // no article, with a message that does not name the cause.
  for (const std::string& link : command.links)
    if (std::optional<std::string_view> lacks =
            wxsave::cutLinkLacks(link, wxsave::builtinPlatform().article_host))
      printError(link + " looks cut short (it has __biz but no " + std::string(*lacks) +
                 "): a shell ends the command at an unquoted &, so put a link with & in quotes");

  wxsave::installInterruptHandler();
  wxsave::keepLargeBuffersForReuse();
  // Titles and messages come from the network: a terminal must not take
  // them for its own codes.
  if (wxsave::stdoutIsTerminal()) wxsave::markAsTerminal(std::cout);
  int status = 0;
  size_t unchecked = 0;
  bool replaced = false;  // the record's name came to name another file
  std::optional<wxsave::Archive> archive;
  std::optional<wxsave::AlbumMemory> album_memory;
  std::optional<wxsave::AlbumWalk> album_walk;
  wxsave::Session session{
      wxsave::makeHeaders(), wxsave::builtinPlatform(), std::cout, command.offline, nullptr,
      command.keep_going};
  session.reads_post_data = command.offline || command.archive || command.keep_going || command.markdown ||
                            command.recheck || !command.links.empty();
  // A run that goes on past pages not captured spaces them out itself.
  session.pace_articles = command.keep_going || command.archive.has_value();
  std::optional<wxsave::MarkdownShelf> markdown;
  if (command.markdown) session.markdown = &markdown.emplace();
  std::optional<wxsave::Book> book;
  bool ended_early = false;
  try {
    // Before the prompt: a record that is in use or broken ends the run at once.
    if (command.archive) session.archive = &archive.emplace(*command.archive, std::cerr);
    // As is a book that can't be written.
    if (command.epub && archive) refuseRecordFiles(*command.epub, *archive, *command.archive);
    if (command.epub) session.book = &book.emplace(*command.epub);
    // Opened only once the record is, so it is locked with it.
    if (command.albums && archive)
      album_memory.emplace(wxsave::AlbumMemory::pathFor(*command.archive), std::cerr);
    if (command.albums) session.albums = &album_walk.emplace(album_memory ? &*album_memory : nullptr);
    if (command.recheck) {
      unchecked = wxsave::recheck(session);
    } else if (album_memory && command.links.empty()) {
      watch(*album_memory, session);
    } else {
      if (command.links.empty()) wxsave::run(std::cin, session);
      for (const std::string& link : command.links) wxsave::runLink(link, session);
      if (album_walk) album_walk->walk(session);
    }
  } catch (const wxsave::VerificationWall& wall) {
    // A run that records what it saved stops at any wall; any run at one
    // that stands for an album's list.
    printError(std::string(wall.what()) + (command.recheck
                                               ? "; stopped there: a later --recheck goes on from there"
                                           : archive ? "; stopped there: a later run goes on from there, "
                                                       "skipping the articles saved"
                                                     : "; stopped there: run again later"));
    status = 3;
    ended_early = true;
  } catch (const wxsave::RecordReplaced& e) {
    printError(e.what());
    status = 1;
    replaced = true;
    ended_early = true;
  } catch (const std::exception& e) {
    printError(e.what());
    status = 1;
    ended_early = true;
  }
  // A record saved over meanwhile (an editor's) never had the lines this
  // run appended since: said, and no index of findings it lacks.
  if (archive && !replaced) {
    try {
      archive->checkNamed();
    } catch (const std::exception& e) {
      printError(e.what());
      if (status != 3) status = 1;
      replaced = true;
    }
  }
  // Also after a run that an error ended, as the index: the articles saved
  // till then.
  if (book && (!ended_early || book->chapters() > 0)) {
    try {
      book->write();
      if (ended_early)
        printError(book->file() + " holds the " + std::to_string(book->chapters()) +
                   (book->chapters() == 1 ? " article" : " articles") + " saved before the run ended");
    } catch (const std::exception& e) {
      printError(e.what());
      if (status != 3) status = 1;
    }
  }
  if (size_t left_out = book ? book->leftOut() : 0; left_out > 0) {
    printError(std::to_string(left_out) + (left_out == 1 ? " article" : " articles") +
               " could not be put in the book");
    if (status != 3) status = 1;
  }
  // Also after a run that an error ended: what it recorded is listed; and
  // what a run that a signal ended recorded, once a later run opens it. The
  // albums an earlier run with --albums remembered are listed by any run.
  if (archive && !replaced &&
      (archive->added() || archive->indexBehind() || (album_memory && album_memory->added()))) {
    try {
      if (!album_memory) openForIndex(album_memory, *command.archive);
      const std::string& host = session.platform.article_host;
      archive->writeIndex(album_memory ? &*album_memory : nullptr,
                          [&host](const std::string& link) -> std::optional<std::string> {
                            std::optional<wxsave::Album> album = wxsave::albumOf(link, host);
                            if (!album) return std::nullopt;
                            return wxsave::albumLink(*album, host);
                          });
    } catch (const std::exception& e) {
      printError(e.what());
      if (status != 3) status = 1;
    }
  }
  // Also after a run that an error ended: the pages skipped before it are
  // still missing.
  if (size_t skipped = session.skipped_pages; skipped > 0) {
    printError(std::to_string(skipped) + (skipped == 1 ? " page" : " pages") + " could not be fetched");
    if (status != 3) status = 1;
  }
  if (size_t unwritten = session.unwritten_markdown; unwritten > 0) {
    printError(std::to_string(unwritten) + (unwritten == 1 ? " Markdown file" : " Markdown files") +
               " could not be written");
    if (status != 3) status = 1;
  }
  if (unchecked > 0) {
    printError(std::to_string(unchecked) + (unchecked == 1 ? " article" : " articles") +
               " could not be checked");
    if (status != 3) status = 1;
  }
  // The wall outweighs every other trouble: the one to wait out.
  if (size_t walled = session.walled_pages; walled > 0) {
    printError("the platform asked for a verification instead of " + std::to_string(walled) +
               (walled == 1 ? " page" : " pages") + "; run again later for them");
    status = 3;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything could load a DLL: no other code of the program runs
  // with the exe's folder on the DLL search path.
  try {
    wxsave::loadDllsFromSystem32Only();
  } catch (const std::exception& e) {
    // Shown as any error, and a window of its own waits for Enter.
    wxsave::setUpConsole();
    printError(e.what());
    wxsave::waitIfOwnConsole(1);
    return 1;
  }
  wxsave::setUpConsole();
  int status = runProgram(wxsave::commandLineArguments(argc, argv));
  std::cout.flush();
  wxsave::waitIfOwnConsole(status);
  return status;
}
