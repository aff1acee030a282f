// The command line: options and start links.
#ifndef WXSAVE_APP_COMMAND_LINE_H_
#define WXSAVE_APP_COMMAND_LINE_H_

#include <optional>
#include <string>
#include <vector>

namespace wxsave {

struct CommandLine {
  enum class Action { run, help, version, bad_usage };
  Action action = Action::run;
  std::vector<std::string> links;      // empty: prompt for one on stdin
  bool offline = false;                // pages with their images and stylesheets inside
  std::optional<std::string> archive;  // --archive FILE: the record of saved articles
  bool keep_going = false;             // -k: an article page that can't be fetched is skipped
  bool recheck = false;                // --recheck: the archive's saved articles asked for again
  bool markdown = false;               // each article also as DATE_TITLE.md
  bool albums = false;                 // --albums: the albums linked from saved pages walked too
  std::string error;                   // with bad_usage: what was wrong
};

// Reads the arguments after the program name. "--" ends the options; "-" on
// its own is a link like any other word. "--archive FILE" takes the next
// word, whatever it is, as FILE; "--archive=FILE" the rest of the word.
// "--recheck" needs "--archive FILE" and takes no LINK, nor "--albums".
CommandLine parseCommandLine(const std::vector<std::string>& args);

// What --help prints.
std::string usageText();

// What --version prints: "wxsave VERSION".
std::string versionLine();

}  // namespace wxsave

#endif  // WXSAVE_APP_COMMAND_LINE_H_
