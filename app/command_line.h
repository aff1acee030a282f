// The command line: options and start links.
#ifndef WXSAVE_APP_COMMAND_LINE_H_
#define WXSAVE_APP_COMMAND_LINE_H_

#include <optional>
#include <string>
#include <string_view>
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
  std::optional<std::string> epub;     // --epub FILE: the run's articles as one book
  bool albums = false;                 // --albums: the albums linked from saved pages walked too
  std::string error;                   // with bad_usage: what was wrong
};

// Reads the arguments after the program name. "--" ends the options; "-" on
// its own is a link like any other word. A LINK loses the white space around
// it, as a typed one does (app/given_link.h). "--archive" takes its FILE as
// optionFile reads it, and so does "--epub" its book's FILE. "--recheck" needs "--archive FILE" and takes no
// LINK, nor "--albums".
CommandLine parseCommandLine(const std::vector<std::string>& args);

// The FILE of the option `option` ("--archive") that args[i] is: the rest of
// the word in "--archive=FILE", else the next word, `i` then moved onto it.
// A next word that begins with "-" is taken for an option written where the
// FILE was forgotten, never for a file: "--archive -k saved.jsonl" would
// otherwise make a file "-k" and read saved.jsonl as a link. Such a file is
// named "--archive=-k" or "--archive ./-k". Nothing, with `error` set to the
// usage error, when there is no FILE, it is empty, or the next word begins
// with "-".
std::optional<std::string> optionFile(const std::vector<std::string>& args, size_t& i,
                                      std::string_view option, std::string& error);

// What --help prints.
std::string usageText();

// What --version prints: "wxsave VERSION".
std::string versionLine();

}  // namespace wxsave

#endif  // WXSAVE_APP_COMMAND_LINE_H_
