#include "app/command_line.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace wxsave {
namespace {

using Action = CommandLine::Action;

TEST(CommandLineTest, ReadsOptionsAndLinks) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    std::vector<std::string> links;
    std::string error;
    bool offline = false;
    std::optional<std::string> archive = std::nullopt;
    bool keep_going = false;
    bool recheck = false;
    bool markdown = false;
    bool albums = false;
  };
  const std::vector<Case> cases = {
      {{}, Action::run, {}, ""},
      {{"https://mp.weixin.qq.com/s?a=1", "http://b"},
       Action::run,
       {"https://mp.weixin.qq.com/s?a=1", "http://b"},
       ""},
      {{"-h"}, Action::help, {}, ""},
      {{"x", "--help"}, Action::help, {"x"}, ""},
      {{"-V"}, Action::version, {}, ""},
      {{"--version", "--bogus"}, Action::version, {}, ""},
      {{"--bogus", "--help"}, Action::bad_usage, {}, "unknown option --bogus"},
      {{"-x"}, Action::bad_usage, {}, "unknown option -x"},
      {{"--", "-link", "--help"}, Action::run, {"-link", "--help"}, ""},
      {{"-", "--"}, Action::run, {"-"}, ""},
      {{"a", "--", "--"}, Action::run, {"a", "--"}, ""},
      {{"--offline", "a", "--offline"}, Action::run, {"a"}, "", true},
      {{"--", "--offline"}, Action::run, {"--offline"}, "", false},
      {{"--offline"}, Action::run, {}, "", true},
      {{"--archive", "saved.jsonl", "a"}, Action::run, {"a"}, "", false, "saved.jsonl"},
      {{"a", "--archive=dir/saved.jsonl", "-k"}, Action::run, {"a"}, "", false, "dir/saved.jsonl", true},
      {{"--archive", "-k"}, Action::run, {}, "", false, "-k", false},  // the next word, whatever it is
      {{"--archive=a", "--archive", "b"}, Action::run, {}, "", false, "b"},
      {{"--keep-going", "--", "-k"}, Action::run, {"-k"}, "", false, std::nullopt, true},
      {{"--", "--archive", "f"}, Action::run, {"--archive", "f"}, ""},
      {{"a", "--archive"}, Action::bad_usage, {"a"}, "option --archive needs a FILE"},
      {{"--archive=", "a"}, Action::bad_usage, {}, "option --archive needs a FILE"},
      {{"--archive", ""}, Action::bad_usage, {}, "option --archive needs a FILE"},
      {{"--archives=f"}, Action::bad_usage, {}, "unknown option --archives=f"},
      {{"-kx"}, Action::bad_usage, {}, "unknown option -kx"},
      {{"--recheck", "--archive", "s.jsonl"}, Action::run, {}, "", false, "s.jsonl", false, true},
      {{"--archive=s.jsonl", "-k", "--recheck"}, Action::run, {}, "", false, "s.jsonl", true, true},
      {{"--recheck"},
       Action::bad_usage,
       {},
       "option --recheck needs --archive FILE",
       false,
       std::nullopt,
       false,
       true},
      {{"--recheck", "-k", "a"},
       Action::bad_usage,
       {"a"},
       "option --recheck needs --archive FILE",
       false,
       std::nullopt,
       true,
       true},
      {{"--archive", "s.jsonl", "--recheck", "a"},
       Action::bad_usage,
       {"a"},
       "option --recheck takes no LINK",
       false,
       "s.jsonl",
       false,
       true},
      {{"--recheck", "--help"}, Action::help, {}, "", false, std::nullopt, false, true},
#ifdef WXSAVE_HAVE_MARKDOWN
      {{"--markdown", "a", "--offline"}, Action::run, {"a"}, "", true, std::nullopt, false, false, true},
#endif
      {{"--", "--markdown"}, Action::run, {"--markdown"}, ""},
      {{"--markdown=yes"}, Action::bad_usage, {}, "unknown option --markdown=yes"},
      {{"--albums", "a"}, Action::run, {"a"}, "", false, std::nullopt, false, false, false, true},
      {{"--archive", "s.jsonl", "--albums"},
       Action::run,
       {},
       "",
       false,
       "s.jsonl",
       false,
       false,
       false,
       true},
      {{"--archive", "s.jsonl", "--recheck", "--albums"},
       Action::bad_usage,
       {},
       "options --recheck and --albums do not go together",
       false,
       "s.jsonl",
       false,
       true,
       false,
       true},
  };
  for (const Case& c : cases) {
    CommandLine line = parseCommandLine(c.args);
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    EXPECT_EQ(line.action, c.action) << shown;
    EXPECT_EQ(line.links, c.links) << shown;
    EXPECT_EQ(line.error, c.error) << shown;
    EXPECT_EQ(line.offline, c.offline) << shown;
    EXPECT_EQ(line.archive, c.archive) << shown;
    EXPECT_EQ(line.keep_going, c.keep_going) << shown;
    EXPECT_EQ(line.recheck, c.recheck) << shown;
    EXPECT_EQ(line.markdown, c.markdown) << shown;
    EXPECT_EQ(line.albums, c.albums) << shown;
  }
}

// Under "options:" each description, and each line that carries one on,
// begins in the same column.
TEST(CommandLineTest, TheHelpsDescriptionsLineUp) {
  std::string text = usageText();
  size_t options = text.find("options:\n");
  ASSERT_NE(options, std::string::npos) << text;
  std::istringstream lines(text.substr(options + 9));
  std::set<size_t> columns;
  for (std::string line; std::getline(lines, line);) {
    // An option line: two spaces, the option, two spaces or more; a line that
    // carries on: spaces alone.
    bool carries_on = line.starts_with("   ");
    size_t column = line.find_first_not_of(' ', carries_on ? 0 : line.find("  ", 2));
    ASSERT_NE(column, std::string::npos) << line;
    columns.insert(column);
  }
  EXPECT_EQ(columns.size(), 1u) << text;
}

#ifndef WXSAVE_HAVE_MARKDOWN
// A build without the HTML5 parser has no Markdown writer: the option is a
// usage error that says so, wherever it stands, and the help doesn't offer it.
TEST(CommandLineTest, RefusesMarkdownWithoutTheWriter) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--markdown"}, {"a", "--markdown", "--offline"}, {"--markdown", "--help"}}) {
    CommandLine line = parseCommandLine(args);
    EXPECT_EQ(line.action, Action::bad_usage) << args.size();
    EXPECT_EQ(line.error, "--markdown is not available in this build (it needs the gumbo HTML parser)");
    EXPECT_FALSE(line.markdown);
  }
  EXPECT_EQ(usageText().find("markdown"), std::string::npos) << usageText();
}
#endif

}  // namespace
}  // namespace wxsave
