/*
 * Reads the arguments in a single pass from left to right into a CommandLine. A word counts as a
 * link when it is shorter than two characters, when it does not begin with '-', or when it follows
 * "--", and it is trimmed by trimLinkSpace. Options that take a FILE read it through optionFile,
 * which can move the index onto the next word. Help, version, an unknown option or a bad FILE
 * return at once, leaving later words unread; checks that concern several options run only after
 * the whole line has been read. usageText and versionLine give the texts that get printed.
 */
#include "app/command_line.h"

#include "app/given_link.h"

namespace wxsave {

std::optional<std::string> optionFile(const std::vector<std::string>& args, size_t& i,
                                      std::string_view option, std::string& error) {
  const std::string& arg = args[i];
  std::optional<std::string> file;
  // The "--archive=FILE" form: "--archive=" alone yields an empty name, which is rejected below.
  if (arg.size() > option.size() && arg[option.size()] == '=') {
    file = arg.substr(option.size() + 1);
  } else if (i + 1 < args.size()) {
    // Moving i here makes the caller's loop skip the FILE word.
    file = args[++i];
    // This also rejects "-" on its own, even though as a LINK it is a word like any other.
    if (file->starts_with("-")) {
      error = "option " + std::string(option) + " needs a FILE, not " + *file +
              " (for a file of that name: " + std::string(option) + "=" + *file + " or " +
              std::string(option) + " ./" + *file + ")";
      return std::nullopt;
    }
  }
  // No word is left after the option, or the FILE is empty.
  if (!file || file->empty()) {
    error = "option " + std::string(option) + " needs a FILE";
    return std::nullopt;
  }
  return file;
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The check looks at the untrimmed word, so "  --offline" is a link, and "-" and "" are links
    // as well.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      line.links.emplace_back(trimLinkSpace(arg));
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "--offline") {
      line.offline = true;
    } else if (arg == "--markdown") {
      line.markdown = true;
    } else if (arg == "--epub" || arg.rfind("--epub=", 0) == 0) {
      // A repeated --epub or --archive replaces the earlier FILE, so the last one given wins.
      line.epub = optionFile(args, i, "--epub", line.error);
      if (!line.epub) {
        line.action = CommandLine::Action::bad_usage;
        return line;
      }
    } else if (arg == "-k" || arg == "--keep-going") {
      line.keep_going = true;
    } else if (arg == "--recheck") {
      line.recheck = true;
    } else if (arg == "--albums") {
      line.albums = true;
    } else if (arg == "--archive" || arg.rfind("--archive=", 0) == 0) {
      line.archive = optionFile(args, i, "--archive", line.error);
      if (!line.archive) {
        line.action = CommandLine::Action::bad_usage;
        return line;
      }
    } else if (arg == "--help" || arg == "-h") {
      // The first option that ends the program decides: nothing is fetched.
      line.action = CommandLine::Action::help;
      return line;
    } else if (arg == "--version" || arg == "-V") {
      line.action = CommandLine::Action::version;
      return line;
    } else {
      // Any other word with a dash, including grouped short options such as "-kx" and values such
      // as "--markdown=yes".
      line.action = CommandLine::Action::bad_usage;
      line.error = "unknown option " + arg;
      return line;
    }
  }
  // The check comes after the loop, so the order of the options does not matter; when --archive is
  // missing, that is the error reported even when links were given as well.
  if (line.recheck && (!line.archive || !line.links.empty())) {
    line.action = CommandLine::Action::bad_usage;
    line.error = line.archive ? "option --recheck takes no LINK" : "option --recheck needs --archive FILE";
  } else if (line.recheck && line.albums) {
    line.action = CommandLine::Action::bad_usage;
    line.error = "options --recheck and --albums do not go together";
  }
  return line;
}

// Where the rest is told: the manual page is installed on Linux only.
#ifdef _WIN32
#define IN_FULL "In full: README.txt beside wxsave.exe.\n"
#else
// The macro joins the usage literal as an adjacent string literal.
#define IN_FULL "In full: man wxsave.\n"
#endif

std::string usageText() {
  // command_line_test requires every description below "options:" and "environment:" to start in
  // the same column, so an edit here has to keep that alignment.
  return "usage: wxsave [--offline] [--markdown] [--epub FILE]"
         " [--archive FILE] [-k] [--albums] [LINK...]\n"
         "       wxsave --archive FILE --albums\n"
         "       wxsave --archive FILE --recheck\n"
         "       wxsave --help | --version\n"
         "\n"
         "Saves WeChat articles to the working directory: each LINK's article and every\n"
         "long-form article linked from it, as DATE_TITLE.html, with their voice clips\n"
         "(.mp3) and first video (.mp4). Without a LINK, asks for one on standard input.\n"
         "An album link (https://mp.weixin.qq.com/mp/appmsgalbum?__biz=...&album_id=...)\n"
         "saves every article of the album, in the album's order. Quote a link that\n"
         "holds &. A page saved without --offline shows its body and images only with\n"
         "a network, through the platform's own scripts.\n"
         "\n"
         "options:\n"
         "  --offline         save each page with its images and stylesheets inside it,\n"
         "                    readable without a network\n"
         "  --markdown        also save each article as DATE_TITLE.md (front matter,\n"
         "                    GitHub-flavoured Markdown), its images in assets/\n"
         "  --epub FILE, --epub=FILE\n"
         "                    also write every article of the run, in the run's order,\n"
         "                    as one EPUB 3 book FILE, its images inside; with\n"
         "                    --archive, the articles saved before are in it too\n"
         "  --archive FILE, --archive=FILE\n"
         "                    keep a record of the saved articles in FILE: an article\n"
         "                    recorded there is not fetched again; index.html beside\n"
         "                    FILE lists them all; an article the platform deleted\n"
         "                    or removed is recorded as such; a verification the\n"
         "                    platform asks for ends the run (status 3)\n"
         "  --recheck         with --archive: ask the platform again for every saved\n"
         "                    article, 2 s apart, and record those now deleted or\n"
         "                    removed; no file but the record and index.html is written\n"
         "  -k, --keep-going  a page that can't be fetched (an article's, a start page,\n"
         "                    an album's list page) gets one line and the run goes\n"
         "                    on; the status is then 1, or 3 when the platform asked\n"
         "                    for a verification\n"
         "  --albums          then walk every album of the LINK's account that a saved\n"
         "                    page links to (each once, 1 s between list pages, 2 s\n"
         "                    between articles, at most 300 a run); with --archive,\n"
         "                    remember them in FILE.albums, and without a LINK walk\n"
         "                    the albums remembered, fetching only articles not recorded\n"
         "  -h, --help        show this help and exit\n"
         "  -V, --version     show the version and exit\n"
         "  --                end of options: every later word is a LINK\n"
         "\n"
         "environment:\n"
         "  http_proxy, https_proxy, all_proxy, no_proxy\n"
         "                    the proxies of every request but for article pages\n"
         "  SSL_CERT_FILE     a PEM file of the certificates to trust, in place of the\n"
         "                    system's\n"
         "  TMPDIR            where --offline keeps the bodies it fetches (else /tmp)\n"
         "  TZ                the time zone of the dates\n"
         "\n" IN_FULL;
}

// Making the prefix a std::string lets + append WXSAVE_VERSION.
std::string versionLine() { return std::string("wxsave ") + WXSAVE_VERSION; }

}  // namespace wxsave
