// The command line: options and start links.
#ifndef WXSAVE_APP_COMMAND_LINE_H_
#define WXSAVE_APP_COMMAND_LINE_H_

#include <string>
#include <vector>

namespace wxsave {

struct CommandLine {
  enum class Action { run, help, version, bad_usage };
  Action action = Action::run;
  std::vector<std::string> links;  // empty: prompt for one on stdin
  bool offline = false;            // pages with their images and stylesheets inside
  std::string error;               // with bad_usage: what was wrong
};

// Reads the arguments after the program name. "--" ends the options; "-" on
// its own is a link like any other word.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// What --help prints.
std::string usageText();

// What --version prints: "wxsave VERSION".
std::string versionLine();

}  // namespace wxsave

#endif  // WXSAVE_APP_COMMAND_LINE_H_
