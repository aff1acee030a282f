#include "app/command_line.h"

namespace wxsave {

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  bool options_ended = false;
  for (const std::string& arg : args) {
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      line.links.push_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "--offline") {
      line.offline = true;
    } else if (arg == "--help" || arg == "-h") {
      // The first option that ends the program decides: nothing is fetched.
      line.action = CommandLine::Action::help;
      return line;
    } else if (arg == "--version" || arg == "-V") {
      line.action = CommandLine::Action::version;
      return line;
    } else {
      line.action = CommandLine::Action::bad_usage;
      line.error = "unknown option " + arg;
      return line;
    }
  }
  return line;
}

std::string usageText() {
  return "usage: wxsave [--offline] [LINK...]\n"
         "\n"
         "Saves WeChat articles to the working directory: each LINK's article and every\n"
         "long-form article linked from it, as DATE_TITLE.html, with their voice clips\n"
         "(.mp3) and first video (.mp4). Without a LINK, asks for one on standard input.\n"
         "\n"
         "options:\n"
         "  --offline      save each page with its images and stylesheets inside it,\n"
         "                 readable without a network\n"
         "  -h, --help     show this help and exit\n"
         "  -V, --version  show the version and exit\n"
         "  --             end of options: every later word is a LINK\n";
}

std::string versionLine() { return std::string("wxsave ") + WXSAVE_VERSION; }

}  // namespace wxsave
