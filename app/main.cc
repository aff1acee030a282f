// wxsave: saves WeChat articles, with their voice clips and first video, to
// the working directory. Takes start links as arguments, or reads one from
// stdin.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run.h"
#include "net/headers.h"
#include "net/platform.h"
#include "sys/console.h"
#include "sys/os.h"

namespace {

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
  try {
    wxsave::Session session{wxsave::makeHeaders(), wxsave::builtinPlatform(), std::cout, command.offline};
    if (command.links.empty()) wxsave::run(std::cin, session);
    for (const std::string& link : command.links) wxsave::runLink(link, session);
  } catch (const std::exception& e) {
    std::cout.flush();
    std::string message = e.what();
    std::cerr << "wxsave: " << (wxsave::stderrIsTerminal() ? wxsave::terminalText(message) : message)
              << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  wxsave::setUpConsole();
  int status = runProgram(wxsave::commandLineArguments(argc, argv));
  std::cout.flush();
  wxsave::waitIfOwnConsole(status);
  return status;
}
