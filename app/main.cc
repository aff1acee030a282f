// wxsave: saves WeChat articles, with their voice clips and first video, to
// the working directory. Takes start links as arguments, or reads one from
// stdin.
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run.h"
#include "archive/archive.h"
#include "markdown/markdown.h"
#include "net/headers.h"
#include "net/platform.h"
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

  wxsave::installInterruptHandler();
  wxsave::keepLargeBuffersForReuse();
  // Titles and messages come from the network: a terminal must not take
  // them for its own codes.
  if (wxsave::stdoutIsTerminal()) wxsave::markAsTerminal(std::cout);
  int status = 0;
  std::optional<wxsave::Archive> archive;
  std::optional<wxsave::MarkdownShelf> markdown;
  wxsave::Session session{
      wxsave::makeHeaders(), wxsave::builtinPlatform(), std::cout, command.offline, nullptr,
      command.keep_going};
  if (command.markdown) session.markdown = &markdown.emplace();
  try {
    // Before the prompt: a record that is in use or broken ends the run at once.
    if (command.archive) session.archive = &archive.emplace(*command.archive, std::cerr);
    if (command.links.empty()) wxsave::run(std::cin, session);
    for (const std::string& link : command.links) wxsave::runLink(link, session);
  } catch (const std::exception& e) {
    printError(e.what());
    status = 1;
  }
  // Also after a run that an error ended: what it recorded is listed.
  if (archive && archive->added()) {
    try {
      archive->writeIndex();
    } catch (const std::exception& e) {
      printError(e.what());
      status = 1;
    }
  }
  // Also after a run that an error ended: the pages skipped before it are
  // still missing.
  if (size_t skipped = session.skipped_pages; skipped > 0) {
    printError(std::to_string(skipped) + (skipped == 1 ? " page" : " pages") + " could not be fetched");
    status = 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  wxsave::setUpConsole();
  int status = runProgram(wxsave::commandLineArguments(argc, argv));
  std::cout.flush();
  wxsave::waitIfOwnConsole(status);
  return status;
}
