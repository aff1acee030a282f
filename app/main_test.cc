// The program as built: fed on stdin, watched from outside.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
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
  int status = -1;  // exit status; 128 + n when ended by signal n
  std::string out;
  std::string err;
};

// Runs the binary in the current directory with `input` on stdin. With
// `interrupt_after`, sends SIGINT once that time has passed.
Outcome runBinary(const std::string& input, std::optional<std::chrono::milliseconds> interrupt_after = {}) {
  char pattern[] = "/tmp/wxsave-io-XXXXXX";
  std::filesystem::path io = mkdtemp(pattern);
  std::ofstream(io / "in") << input;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, (io / "in").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (io / "out").c_str(), O_WRONLY | O_CREAT, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (io / "err").c_str(), O_WRONLY | O_CREAT, 0600);
  char* argv[] = {const_cast<char*>(WXSAVE_BINARY), nullptr};
  pid_t pid;
  Outcome outcome;
  if (posix_spawn(&pid, WXSAVE_BINARY, &actions, nullptr, argv, environ) == 0) {
    if (interrupt_after) {
      std::this_thread::sleep_for(*interrupt_after);
      kill(pid, SIGINT);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  outcome.out = testing::readFile(io / "out");
  outcome.err = testing::readFile(io / "err");
  std::filesystem::remove_all(io);
  return outcome;
}

const std::string kPrompt = "Quenvar提示你，请输入文章链接：";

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
    res.set_content("var msg_title = 'Hello';\nvar ct = \"1614963600\";\n", "text/html");
  });
  server.start();
  setenv("TZ", "UTC", 1);
  Outcome outcome = runBinary(server.origin() + "/s?x=1\n");
  unsetenv("TZ");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, kPrompt + "文章总数 1\n2021-03-05 Hello\n");
  EXPECT_EQ(dir.files().count("2021-03-05_Hello.html"), 1u);
}

TEST(BinaryTest, InterruptEndsTheRunAtOnceWith130) {
  WorkDir dir;
  LoopbackServer server;
  server.http().Get("/s", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(3s);
    res.set_content("late", "text/html");
  });
  server.start();
  auto start = std::chrono::steady_clock::now();
  Outcome outcome = runBinary(server.origin() + "/s?x=1\n", 500ms);
  EXPECT_EQ(outcome.status, 130);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms) << "the interrupt did not end the run";
  EXPECT_TRUE(dir.files().empty());
}

}  // namespace
}  // namespace wxsave
