#include "app/command_line.h"

namespace wxsave {

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      line.links.push_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "--offline") {
      line.offline = true;
    } else if (arg == "--markdown") {
      line.markdown = true;
    } else if (arg == "-k" || arg == "--keep-going") {
      line.keep_going = true;
    } else if (arg == "--archive" || arg.rfind("--archive=", 0) == 0) {
      std::optional<std::string> file;
      if (arg != "--archive") {
        file = arg.substr(std::string_view("--archive=").size());
      } else if (i + 1 < args.size()) {
        file = args[++i];
      }
      if (!file || file->empty()) {
        line.action = CommandLine::Action::bad_usage;
        line.error = "option --archive needs a FILE";
        return line;
      }
      line.archive = file;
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
  return "usage: wxsave [--offline] [--markdown] [--archive FILE] [-k] [LINK...]\n"
         "\n"
         "Saves WeChat articles to the working directory: each LINK's article and every\n"
         "long-form article linked from it, as DATE_TITLE.html, with their voice clips\n"
         "(.mp3) and first video (.mp4). Without a LINK, asks for one on standard input.\n"
         "\n"
         "options:\n"
         "  --offline         save each page with its images and stylesheets inside it,\n"
         "                    readable without a network\n"
         "  --markdown        also save each article as DATE_TITLE.md (front matter,\n"
         "                    GitHub-flavoured Markdown), its images in assets/\n"
         "  --archive FILE    keep a record of the saved articles in FILE: an article\n"
         "                    recorded there is not fetched again; index.html beside\n"
         "                    FILE lists them all\n"
         "  -k, --keep-going  a page that can't be fetched (an article's, or a start\n"
         "                    page) gets one line and the run goes on; the status is\n"
         "                    then 1\n"
         "  -h, --help        show this help and exit\n"
         "  -V, --version     show the version and exit\n"
         "  --                end of options: every later word is a LINK\n";
}

std::string versionLine() { return std::string("wxsave ") + WXSAVE_VERSION; }

}  // namespace wxsave
