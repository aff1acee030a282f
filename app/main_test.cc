// The program as built: fed on stdin, watched from outside.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "testing/loopback_server.h"
#include "testing/work_dir.h"

extern char** environ;

namespace wxsave {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::WorkDir;

struct Outcome {
  int status = -1;      // exit status; 128 + n when ended by signal n
  bool exited = false;  // ended by exit, not killed by a signal
  std::string out;
  std::string err;
};

struct Options {
  std::vector<std::string> args = {};
  std::optional<std::chrono::milliseconds> interrupt_after = std::nullopt;  // then SIGINT is sent
  bool closed_stdout = false;  // stdout is a pipe whose reader has gone
  // No file grows past this many bytes (RLIMIT_FSIZE), and a write past it
  // fails with EFBIG rather than raising SIGXFSZ.
  std::optional<rlim_t> file_size_limit = std::nullopt;
};

// Runs the binary in the current directory with `input` on stdin.
Outcome runBinary(const std::string& input, const Options& options = {}) {
  char pattern[] = "/tmp/wxsave-io-XXXXXX";
  std::filesystem::path io = mkdtemp(pattern);
  std::ofstream(io / "in") << input;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, (io / "in").c_str(), O_RDONLY, 0);
  int pipe_ends[2] = {-1, -1};
  if (options.closed_stdout) {
    if (pipe(pipe_ends) != 0) return {};
    close(pipe_ends[0]);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, (io / "out").c_str(), O_WRONLY | O_CREAT, 0600);
  }
  posix_spawn_file_actions_addopen(&actions, 2, (io / "err").c_str(), O_WRONLY | O_CREAT, 0600);
  std::vector<char*> argv = {const_cast<char*>(WXSAVE_BINARY)};
  for (const std::string& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  Outcome outcome;
  // The child takes both from this process as it is spawned.
  rlimit size_limit{};
  getrlimit(RLIMIT_FSIZE, &size_limit);
  void (*on_too_large)(int) = SIG_DFL;
  if (options.file_size_limit) {
    rlimit lower{*options.file_size_limit, size_limit.rlim_max};
    setrlimit(RLIMIT_FSIZE, &lower);
    on_too_large = signal(SIGXFSZ, SIG_IGN);
  }
  int spawned = posix_spawn(&pid, WXSAVE_BINARY, &actions, nullptr, argv.data(), environ);
  if (options.file_size_limit) {
    setrlimit(RLIMIT_FSIZE, &size_limit);
    signal(SIGXFSZ, on_too_large);
  }
  if (spawned == 0) {
    if (options.interrupt_after) {
      std::this_thread::sleep_for(*options.interrupt_after);
      kill(pid, SIGINT);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.exited = WIFEXITED(status);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (pipe_ends[1] >= 0) close(pipe_ends[1]);
  outcome.out = testing::readFile(io / "out");
  outcome.err = testing::readFile(io / "err");
  std::filesystem::remove_all(io);
  return outcome;
}

const std::string kPrompt = "Quenvar提示你，请输入文章链接：";

std::string page(const std::string& title) {
  return "var msg_title = '" + title + "';\nvar ct = \"1614963600\";\n";
}

TEST(BinaryTest, EndOfInputAtThePrompt) {
  WorkDir dir;
  Outcome outcome = runBinary("");
  EXPECT_NE(outcome.status, 0);
  EXPECT_EQ(outcome.out, kPrompt);
  EXPECT_NE(outcome.err.find("end of input"), std::string::npos) << outcome.err;
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
}

TEST(BinaryTest, UnusableLinkEndsTheRunWithOneLine) {
  WorkDir dir;
  Outcome outcome = runBinary("ftp://mp.weixin.qq.com/s?x=1\n");
  EXPECT_NE(outcome.status, 0);
  EXPECT_EQ(outcome.out, kPrompt);
  EXPECT_NE(outcome.err.find("ftp://mp.weixin.qq.com/s?x=1"), std::string::npos) << outcome.err;
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  EXPECT_TRUE(dir.files().empty());
}

TEST(BinaryTest, SavesATypedArticle) {
  WorkDir dir;
  LoopbackServer server;
  server.http().Get("/s", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("Hello"), "text/html");
  });
  server.start();
  setenv("TZ", "UTC", 1);
  Outcome outcome = runBinary(server.origin() + "/s?x=1\n");
  unsetenv("TZ");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, kPrompt + "文章总数 1\n2021-03-05 Hello\n");
  EXPECT_EQ(dir.files().count("2021-03-05_Hello.html"), 1u);
}

TEST(BinaryTest, InterruptEndsTheRunAtOnceByTheSignal) {
  WorkDir dir;
  LoopbackServer server;
  server.http().Get("/s", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(3s);
    res.set_content("late", "text/html");
  });
  server.start();
  Outcome outcome = runBinary(server.origin() + "/s?x=1\n", {.interrupt_after = 500ms});
  // Dead of SIGINT itself, as a shell must see it to stop a loop; a shell
  // shows it as status 130. (A run that went on would exit, with a fallback
  // file for the late answer.)
  EXPECT_FALSE(outcome.exited) << "exited with " << outcome.status;
  EXPECT_EQ(outcome.status, 128 + SIGINT);
}

TEST(BinaryTest, AnInheritedIgnoredInterruptStaysIgnored) {
  WorkDir dir;
  LoopbackServer server;
  server.http().Get("/s", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(1500ms);
    res.set_content(page("Late"), "text/html");
  });
  server.start();
  // As a shell starts a background job: the child inherits SIGINT ignored.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &old);
  setenv("TZ", "UTC", 1);
  Outcome outcome = runBinary(server.origin() + "/s?x=1\n", {.interrupt_after = 300ms});
  unsetenv("TZ");
  sigaction(SIGINT, &old, nullptr);
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(dir.files().count("2021-03-05_Late.html"), 1u);
}

TEST(BinaryTest, AClosedStdoutEndsTheRunWithOneLine) {
  WorkDir dir;
  LoopbackServer server;
  server.http().Get(
      "/s", [](const httplib::Request&, httplib::Response& res) { res.set_content(page("A"), "text/html"); });
  server.start();
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {server.origin() + "/s?x=1"}}) {
    // At the prompt, or at the count line after the start page.
    Outcome outcome = runBinary(server.origin() + "/s?x=1\n", {.args = args, .closed_stdout = true});
    EXPECT_TRUE(outcome.exited) << "killed by SIGPIPE";
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "wxsave: cannot write to standard output: Broken pipe\n");
    EXPECT_TRUE(dir.files().empty());
  }
}

// Runs the binary in the current directory with stdin, stdout and stderr on
// one pseudo-terminal, as from an interactive shell; returns what the
// terminal received, its line ends (CR LF there) read as LF.
std::string runOnTerminal(const std::vector<std::string>& args) {
  std::vector<char*> argv = {const_cast<char*>(WXSAVE_BINARY)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int terminal = -1;
  pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) return "forkpty failed";
  if (pid == 0) {
    execv(WXSAVE_BINARY, argv.data());
    _exit(127);
  }
  std::string shown;
  char buffer[4096];
  // Once the program has ended and its side is closed, Linux reports EIO.
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
    if (n > 0) shown.append(buffer, static_cast<size_t>(n));
  close(terminal);
  waitpid(pid, nullptr, 0);
  for (size_t at; (at = shown.find("\r\n")) != std::string::npos;) shown.erase(at, 1);
  return shown;
}

// A title or a message from the network may hold terminal codes: a terminal
// gets them shown, a pipe gets the bytes.
TEST(BinaryTest, ATerminalIsNotDrivenByTheTitle) {
  WorkDir dir;
  LoopbackServer server;
  server.http().Get("/s", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("A\x1b[31mRED\x1b[0m\x1b]0;title\x07"), "text/html");
  });
  server.start();
  std::string bad = "\x1b[2Jno link";
  setenv("TZ", "UTC", 1);
  std::string shown = runOnTerminal({server.origin() + "/s?x=1", bad});
  Outcome piped = runBinary("", {.args = {server.origin() + "/s?x=1", bad}});
  unsetenv("TZ");
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  std::string lines = "文章总数 1\n2021-03-05 A" + r + "[31mRED" + r + "[0m" + r + "]0;title" + r + "\n";
  EXPECT_EQ(shown.substr(0, lines.size()), lines);
  EXPECT_EQ(shown.substr(lines.size()).rfind("wxsave: cannot fetch " + r + "[2Jno link", 0), 0u) << shown;
  for (char control : {'\x1b', '\x07', '\r'}) EXPECT_EQ(shown.find(control), std::string::npos) << shown;
  EXPECT_EQ(piped.out, "文章总数 1\n2021-03-05 A\x1b[31mRED\x1b[0m\x1b]0;title\x07\n");
  EXPECT_EQ(piped.err.rfind("wxsave: cannot fetch " + bad, 0), 0u) << piped.err;
  EXPECT_EQ(dir.files().size(), 1u) << "the page, saved by both runs";
}

TEST(BinaryTest, CommandLine) {
  LoopbackServer server;
  std::string origin = server.origin();
  // The binary harvests only links to the platform's own host, so each start
  // page here is its only article.
  std::map<std::string, std::string> pages = {{"/s?one", page("One")}, {"/s?two", page("Two")}};
  server.http().Get("/s", [&](const httplib::Request& req, httplib::Response& res) {
    auto found = pages.find(req.target);
    if (found == pages.end()) {
      res.status = 404;
      return;
    }
    res.set_content(found->second, "text/html");
  });
  server.start();
  std::string refused = "http://127.0.0.1:" + std::to_string(testing::unusedPort()) + "/s?x";
  std::string usage_start =
      "usage: wxsave [--offline] [--markdown] [--epub FILE] [--archive FILE] [-k] [--albums] [LINK...]\n";

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // whole stdout; with a trailing "*", its beginning
    std::string err;  // a part of stderr, or empty for none at all
    std::set<std::string> files;
  };
  const std::vector<Case> cases = {
      {{"--help"}, 0, usage_start + "*", "", {}},
      {{"-h", origin + "/s?one"}, 0, usage_start + "*", "", {}},
      {{"--version"}, 0, "wxsave " WXSAVE_VERSION "\n", "", {}},
      {{"-V"}, 0, "wxsave " WXSAVE_VERSION "\n", "", {}},
      {{"--offlien", origin + "/s?one"},
       2,
       "",
       "wxsave: unknown option --offlien\nTry 'wxsave --help' for more information.\n",
       {}},
      {{"--", origin + "/s?one"}, 0, "文章总数 1\n2021-03-05 One\n", "", {"2021-03-05_One.html"}},
      {{origin + "/s?one", origin + "/s?two"},
       0,
       "文章总数 1\n2021-03-05 One\n文章总数 1\n2021-03-05 Two\n",
       "",
       {"2021-03-05_One.html", "2021-03-05_Two.html"}},
      {{origin + "/s?one", refused, origin + "/s?two"},
       1,
       "文章总数 1\n2021-03-05 One\n",
       "wxsave: cannot fetch " + refused,
       {"2021-03-05_One.html"}},
      {{"--", "-x"}, 1, "", "wxsave: cannot fetch -x", {}},
      // An argument loses the white space around it, as a typed line does.
      {{" " + origin + "/s?one\t"}, 0, "文章总数 1\n2021-03-05 One\n", "", {"2021-03-05_One.html"}},
      {{"--archive"}, 2, "", "wxsave: option --archive needs a FILE\nTry 'wxsave --help'", {}},
      // The FILE forgotten: no file "-k", no link fetched.
      {{"--archive", "-k", "saved.jsonl", origin + "/s?one"},
       2,
       "",
       "wxsave: option --archive needs a FILE, not -k (for a file of that name: --archive=-k or --archive "
       "./-k)\n",
       {}},
      // --recheck asks the record, not a link: nothing fetched, nothing made.
      {{"--recheck"}, 2, "", "wxsave: option --recheck needs --archive FILE\nTry 'wxsave --help'", {}},
      {{"--recheck", "-k", origin + "/s?one"}, 2, "", "wxsave: option --recheck needs --archive FILE\n", {}},
      {{"--archive", "saved.jsonl", "--recheck", origin + "/s?one"},
       2,
       "",
       "wxsave: option --recheck takes no LINK\nTry 'wxsave --help'",
       {}},
      // With -k a start page that can't be fetched is skipped like an article page.
      {{"-k", origin + "/s?one", refused, origin + "/s?two"},
       1,
       "文章总数 1\n2021-03-05 One\ncannot fetch " + refused + "*",
       "wxsave: 1 page could not be fetched\n",
       {"2021-03-05_One.html", "2021-03-05_Two.html"}},
  };
  setenv("TZ", "UTC", 1);
  for (const Case& c : cases) {
    WorkDir dir;
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    // Whatever stdin holds, links on the command line mean no prompt.
    Outcome outcome = runBinary(origin + "/s?two\n", {.args = c.args});
    EXPECT_EQ(outcome.status, c.status) << shown << outcome.err;
    if (!c.out.empty() && c.out.back() == '*')
      EXPECT_EQ(outcome.out.rfind(c.out.substr(0, c.out.size() - 1), 0), 0u) << shown << outcome.out;
    else
      EXPECT_EQ(outcome.out, c.out) << shown;
    if (c.err.empty())
      EXPECT_EQ(outcome.err, "") << shown;
    else
      EXPECT_NE(outcome.err.find(c.err), std::string::npos) << shown << outcome.err;
    std::set<std::string> names;
    for (const auto& [name, bytes] : dir.files()) names.insert(name);
    EXPECT_EQ(names, c.files) << shown;
  }
  unsetenv("TZ");
  // Only the runs with links reached the server: help, version and a bad
  // option fetch nothing.
  std::vector<std::string> targets;
  for (const auto& request : server.requests()) targets.push_back(request.target);
  std::vector<std::string> expected = {"/s?one", "/s?one", "/s?one", "/s?one", "/s?two", "/s?two", "/s?one",
                                       "/s?one", "/s?one", "/s?one", "/s?one", "/s?one", "/s?two", "/s?two"};
  EXPECT_EQ(targets, expected);
}

// A record that can't be written ends the run; the page skipped before is
// still counted, last. The record is a regular file that may not grow: a
// device such as /dev/full is no record at all.
TEST(BinaryTest, ARecordThatCantBeWrittenEndsTheRunAndTheSkippedPageIsStillCounted) {
  LoopbackServer server;
  server.http().Get("/s", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("One"), "text/html");
  });
  server.start();
  std::string refused = "http://127.0.0.1:" + std::to_string(testing::unusedPort()) + "/s?x";
  WorkDir dir;
  std::string record;
  for (int i = 0; record.size() < 8192; ++i)
    record += R"({"key":"k)" + std::to_string(i) +
              R"(","link":"l","date":"2021-03-05","title":"T","page":"p.html","clips":[],"video":null,)"
              R"("saved":"2026-12-16T20:11:11Z"})"
              "\n";
  std::ofstream("saved.jsonl", std::ios::binary) << record;
  std::ofstream("index.html", std::ios::binary) << "listed";  // as the run that recorded them left it
  setenv("TZ", "UTC", 1);
  Outcome outcome =
      runBinary("", {.args = {"-k", "--archive", "saved.jsonl", refused, server.origin() + "/s?one"},
                     .file_size_limit = 4096});
  unsetenv("TZ");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out.rfind("cannot fetch " + refused, 0), 0u) << outcome.out;
  EXPECT_EQ(outcome.err,
            "wxsave: cannot write saved.jsonl: File too large\nwxsave: 1 page could not be fetched\n");
  std::set<std::string> names;
  for (const auto& [name, bytes] : dir.files()) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"2021-03-05_One.html", "index.html", "saved.jsonl"}));
  EXPECT_EQ(testing::readFile(dir.path() / "saved.jsonl"), record);
}

}  // namespace
}  // namespace wxsave
