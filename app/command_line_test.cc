/*
 * Table-driven tests of parseCommandLine: each Case lists the arguments and what is expected of
 * every field, and one loop checks all of them, adding the arguments to any failure. Separate
 * tables cover --epub's FILE, a test checks that the help text lines up in a single column, and
 * one test calls optionFile directly to pin down its messages and how it moves the index.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace wxsave {
namespace {

using Action = CommandLine::Action;

TEST(CommandLineTest, ReadsOptionsAndLinks) {
  // Cases are initialised by position, so the trailing fields are filled in this order: offline,
  // archive, keep_going, recheck, markdown, albums; for example {…, "", false, "s.jsonl", true}
  // sets keep_going.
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
  // Cases such as {"x", "--help"} keep the link read before the return, while {"--version",
  // "--bogus"} shows that a word after help or version is never examined.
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
      // A FILE forgotten: the option after it is no file name.
      {{"--archive", "-k", "saved.jsonl", "a"},
       Action::bad_usage,
       {},
       "option --archive needs a FILE, not -k (for a file of that name: --archive=-k or --archive ./-k)"},
      {{"--archive", "-", "a"},
       Action::bad_usage,
       {},
       "option --archive needs a FILE, not - (for a file of that name: --archive=- or --archive ./-)"},
      {{"a", "--archive", "--"},
       Action::bad_usage,
       {"a"},
       "option --archive needs a FILE, not -- (for a file of that name: --archive=-- or --archive ./--)"},
      {{"--archive=-k", "a"}, Action::run, {"a"}, "", false, "-k"},
      {{"--archive", "./-k", "-k"}, Action::run, {}, "", false, "./-k", true},
      {{"--archive", "k-", "a"}, Action::run, {"a"}, "", false, "k-"},
      // A LINK loses the white space around it, as at the prompt.
      {{" \thttps://mp.weixin.qq.com/s?a=1 \r",
        "\xE3\x80\x80"
        "b\xC2\xA0"},
       Action::run,
       {"https://mp.weixin.qq.com/s?a=1", "b"},
       ""},
      {{"--", " -x "}, Action::run, {"-x"}, ""},
      {{"  --offline"}, Action::run, {"--offline"}, ""},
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
      {{"--markdown", "a", "--offline"}, Action::run, {"a"}, "", true, std::nullopt, false, false, true},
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
  // Every field is compared for every case, so a case that leaves a field at its default also
  // asserts that the field remains unset.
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

// A FILE that begins with '-' is taken only as --epub=-x: "--epub -k" is far
// more often a forgotten FILE than a book named -k.
TEST(CommandLineTest, ReadsTheBooksFile) {
  // Links default to empty, so only the cases that expect links name them.
  struct Case {
    std::vector<std::string> args;
    Action action;
    std::optional<std::string> epub;
    std::vector<std::string> links = {};
  };
  // "--epub=-x" is accepted because the '=' form never rejects a leading dash; only a FILE taken
  // from the next word is rejected.
  const std::vector<Case> cases = {
      {{"--epub", "book.epub", "a"}, Action::run, "book.epub", {"a"}},
      {{"a", "--epub=dir/b.epub"}, Action::run, "dir/b.epub", {"a"}},
      {{"--epub=-x"}, Action::run, "-x"},
      {{"--epub", "./-x"}, Action::run, "./-x"},
      {{"--epub=a", "--epub", "b"}, Action::run, "b"},
      {{"--epub", "-k", "a"}, Action::bad_usage, std::nullopt},
      {{"--epub", "--", "a"}, Action::bad_usage, std::nullopt},
      {{"--epub", "-"}, Action::bad_usage, std::nullopt},
      {{"a", "--epub"}, Action::bad_usage, std::nullopt, {"a"}},
      {{"--epub="}, Action::bad_usage, std::nullopt},
      {{"--epub", ""}, Action::bad_usage, std::nullopt},
      {{"--", "--epub", "f"}, Action::run, std::nullopt, {"--epub", "f"}},
  };
  for (const Case& c : cases) {
    CommandLine line = parseCommandLine(c.args);
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    EXPECT_EQ(line.action, c.action) << shown;
    EXPECT_EQ(line.epub, c.epub) << shown;
    EXPECT_EQ(line.links, c.links) << shown;
    // Each bad_usage case needs an error starting with "option --epub needs a FILE", which both
    // messages share, and each run case needs an error that does not.
    EXPECT_EQ(line.error.starts_with("option --epub needs a FILE"), c.action == Action::bad_usage) << shown;
  }
}

// Under "options:" and "environment:" each description, and each line that
// carries one on, begins in the same column; an option too long for the
// column stands alone on its line, its description below.
TEST(CommandLineTest, TheHelpsDescriptionsLineUp) {
  std::string text = usageText();
  std::set<size_t> columns;
  for (std::string section : {"options:\n", "environment:\n"}) {
    size_t start = text.find(section);
    ASSERT_NE(start, std::string::npos) << text;
    std::istringstream lines(text.substr(start + section.size()));
    // Lines are read until the blank line that ends the section.
    for (std::string line; std::getline(lines, line) && !line.empty();) {
      // An option line: two spaces, the option, two spaces or more; a line
      // that carries on: spaces alone.
      bool carries_on = line.starts_with("   ");
      ASSERT_TRUE(line.starts_with("  ")) << line;
      // The search begins at index 2, so the single spaces inside "--epub FILE, --epub=FILE" are
      // not taken for the gap; a line without a double space has its description on the next line
      // and is skipped.
      size_t gap = carries_on ? 0 : line.find("  ", 2);
      if (gap == std::string::npos) continue;  // alone on its line
      size_t column = line.find_first_not_of(' ', gap);
      ASSERT_NE(column, std::string::npos) << line;
      columns.insert(column);
    }
  }
  // A single column across both sections: in the current text, "  --offline" takes 11 characters
  // and nine spaces follow, so every description starts at index 20.
  EXPECT_EQ(columns.size(), 1u) << text;
}

// The check that every option naming a FILE shares speaks of that option.
TEST(CommandLineTest, OptionFileSpeaksOfItsOption) {
  std::vector<std::string> args = {"--epub", "-o", "--epub=-o", "--epub"};
  std::string error;
  size_t i = 0;
  // The next word "-o" is rejected; i is moved onto it before the check, though the test does not
  // look at i.
  EXPECT_EQ(optionFile(args, i, "--epub", error), std::nullopt);
  EXPECT_EQ(error, "option --epub needs a FILE, not -o (for a file of that name: --epub=-o or --epub ./-o)");
  i = 2;
  error.clear();
  // The '=' form takes "-o" without moving i.
  EXPECT_EQ(optionFile(args, i, "--epub", error), "-o");
  EXPECT_EQ(i, 2u);
  EXPECT_EQ(error, "");
  i = 3;
  // There is no word after the last one; the error left from the first call is overwritten rather
  // than added to.
  EXPECT_EQ(optionFile(args, i, "--epub", error), std::nullopt);
  EXPECT_EQ(error, "option --epub needs a FILE");
}

}  // namespace
}  // namespace wxsave
