#include "sys/output_file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <fcntl.h>
#include <sys/inotify.h>
#endif

#include <filesystem>
#include <functional>
#include <iostream>
#include <vector>

#include "sys/os.h"
#include "testing/work_dir.h"

namespace wxsave {
namespace {

using testing::WorkDir;
using Files = std::map<std::string, std::string>;

// Each test runs with unnamed files, and with the named temporary files of
// file systems that have none.
class OutputFileTest : public ::testing::TestWithParam<bool> {
 protected:
  bool unnamed() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Kinds, OutputFileTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });

TEST_P(OutputFileTest, WritesWholeAndReplaces) {
  WorkDir dir;
  writeFile("a.html", "old", FileMode::text);
  PendingFile file("a.html", FileMode::binary, unnamed());
  file.write(std::string("new\n\0", 5));
  file.write("bytes");
  file.commit();
  EXPECT_EQ(dir.files(), (Files{{"a.html", std::string("new\n\0bytes", 10)}}));
}

TEST_P(OutputFileTest, LeavesNothingWhenTheNameIsRefused) {
  WorkDir dir;
  std::string too_long(300, 'x');
  // A missing folder fails at once, where the file is made; a name too long
  // only when it is given.
  for (const std::string& name : {too_long + ".html", std::string("missing/dir.html")}) {
    try {
      PendingFile file(name, FileMode::text, unnamed());
      file.write("page");
      file.commit();
      ADD_FAILURE() << name << " was created";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("cannot create " + name + ": ", 0), 0u) << e.what();
    }
  }
  EXPECT_THROW(PendingFile(std::string("a\0b.html", 8), FileMode::text, unnamed()), std::runtime_error);
  EXPECT_EQ(dir.files(), Files{});
}

TEST_P(OutputFileTest, AbandonedFileRemovesItself) {
  WorkDir dir;
  {
    PendingFile file("a.mp4", FileMode::binary, unnamed());
    file.write("half");
#ifndef _WIN32
    // An unnamed file is nowhere to be seen while it is written. (On Windows
    // it keeps its temporary name, doomed.)
    EXPECT_EQ(dir.files().size(), unnamed() ? 0u : 1u);
#endif
  }
  EXPECT_EQ(dir.files(), Files{});
}

TEST_P(OutputFileTest, CommitIfAbsentNeverReplaces) {
  WorkDir dir;
  writeFile("1.html", "first", FileMode::text);
  PendingFile file("1.html", FileMode::text, unnamed());
  file.write("second");
  EXPECT_FALSE(file.commitIfAbsent("1.html"));
  EXPECT_TRUE(file.commitIfAbsent("2.html"));
  EXPECT_EQ(dir.files(), (Files{{"1.html", "first"}, {"2.html", "second"}}));
}

// The archive's index lies beside its record, which may be on another file
// system than the working directory (a USB disk, a network share): a file is
// made in the folder of its name, where it can take that name.
TEST_P(OutputFileTest, AFileForAnotherFolderIsMadeThere) {
  WorkDir dir;
  std::vector<std::filesystem::path> folders = {dir.path() / "sub"};
  std::filesystem::create_directory(folders[0]);
#ifdef __linux__
  // A folder on another file system, where this machine has one.
  std::error_code error;
  std::filesystem::path shm = "/dev/shm";
  std::filesystem::path other = shm / dir.path().filename();  // a fresh name there too
  if (std::filesystem::is_directory(shm, error) && std::filesystem::create_directory(other, error))
    folders.push_back(other);
#endif
  for (const std::filesystem::path& folder : folders) {
    std::string name = (folder / "index.html").generic_string();
    writeFile(name, "old", FileMode::binary);  // replacing goes through a hidden name
    {
      PendingFile file(name, FileMode::binary, unnamed());
      file.write("new");
      // Not a file of its own in the working directory while it is written.
      EXPECT_EQ(dir.files().count("sub"), 1u);
      EXPECT_EQ(dir.files().size(), 1u) << folder;
      file.commit();
    }
    EXPECT_EQ(testing::readFile(folder / "index.html"), "new") << folder;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << folder;
  }
  if (folders.size() > 1) std::filesystem::remove_all(folders[1]);
}

// Signals and file size limits are POSIX's; on Windows the end-to-end cases
// show that nothing is left behind.
#ifndef _WIN32
// A file size limit makes writes past it fail as a full disk does.
void writePastASizeLimit(bool unnamed) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  rlimit small = limit;
  small.rlim_cur = 8;
  setrlimit(RLIMIT_FSIZE, &small);
  std::string message = "no error";
  try {
    PendingFile file("2021-03-06_Title.html", FileMode::text, unnamed);
    file.write("more than eight bytes");
    file.commit();
  } catch (const std::exception& e) {
    message = e.what();
  }
  setrlimit(RLIMIT_FSIZE, &limit);  // the death test's own record of stderr is a file too
  std::cerr << message;
  std::exit(0);
}

TEST_P(OutputFileTest, AWriteErrorNamesTheFinalFile) {
  WorkDir dir;
  EXPECT_EXIT(writePastASizeLimit(unnamed()), ::testing::ExitedWithCode(0),
              "^cannot write 2021-03-06_Title\\.html: File too large$");
  EXPECT_EQ(dir.files(), Files{});
}

// What the process `pid` has open in `dir`, as /proc shows it: a file's
// name, or for an unnamed file "#inode (deleted)".
std::vector<std::string> openIn(pid_t pid, const std::filesystem::path& dir) {
  std::vector<std::string> found;
  std::string prefix = dir.string() + "/";
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code error;
    std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.rfind(prefix, 0) == 0) found.push_back(target.substr(prefix.size()));
  }
  return found;
}

// A child process that has written half of the file `name` and waits, with
// the interrupt handler installed; -1 when it could not.
pid_t startWriting(const std::string& name, bool unnamed) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    // Never back into the test framework: the child ends here, or by the signal.
    try {
      close(ready[0]);
      installInterruptHandler();
      PendingFile file(name, FileMode::binary, unnamed);
      file.write("half a file");
      char byte = 'r';
      if (write(ready[1], &byte, 1) == 1)
        for (;;) pause();
    } catch (...) {
    }
    _exit(99);
  }
  close(ready[1]);
  char byte = 0;
  bool wrote = pid > 0 && read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (!wrote && pid > 0) waitpid(pid, nullptr, 0);
  return wrote ? pid : -1;
}

// A child process writes half a file and waits; the test sees the file open
// in it, then ends it with each signal as a terminal or a kill would.
TEST_P(OutputFileTest, AnEndingSignalLeavesNothing) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    WorkDir dir;
    pid_t pid = startWriting("a.mp4", unnamed());
    ASSERT_GT(pid, 0) << "the child could not write its file";

    std::vector<std::string> open = openIn(pid, dir.path());
    ASSERT_EQ(open.size(), 1u) << signal_number;
    if (unnamed()) {
      EXPECT_EQ(open[0].rfind('#', 0), 0u) << open[0];
      EXPECT_NE(open[0].find("(deleted)"), std::string::npos) << open[0];
      EXPECT_EQ(dir.files(), Files{});
    } else {
      EXPECT_EQ(dir.files(), (Files{{open[0], "half a file"}}));
    }

    kill(pid, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (signal_number == SIGQUIT) {
      // Exits rather than dumping core into the working directory.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGQUIT) << status;
    } else {
      // Dies of the signal itself, so that a calling shell sees it.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    }
    EXPECT_EQ(dir.files(), Files{}) << signal_number;
  }
}

// The files under `dir`, in folders too.
std::vector<std::string> filesUnder(const std::filesystem::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) found.push_back(entry.path().filename().string());
  return found;
}

// The interrupt removes a file under a temporary name by its path, however
// long: the index beside a record lies where the user put the record.
TEST(OutputFileSignalTest, ATemporaryFileDeepInFoldersIsRemoved) {
  WorkDir dir;
  std::filesystem::path deep;
  for (int i = 0; i < 8; ++i) deep /= std::string(100, static_cast<char>('a' + i));
  std::filesystem::create_directories(deep);
  pid_t pid = startWriting((deep / "index.html").generic_string(), false);
  ASSERT_GT(pid, 0) << "the child could not write its file";
  EXPECT_EQ(filesUnder(dir.path()).size(), 1u);
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_EQ(filesUnder(dir.path()), std::vector<std::string>{});
}

#ifdef __linux__
// The names the directory holds, one after another, as inotify reports
// them while `commit` runs.
std::vector<std::string> namesMadeBy(const std::function<void()>& commit) {
  int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0) return {"inotify_init1 failed"};
  inotify_add_watch(watch, ".", IN_CREATE | IN_MOVED_TO);
  commit();
  std::vector<std::string> names;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      names.emplace_back(event->len > 0 ? event->name : "");
      at += sizeof(inotify_event) + event->len;
    }
  }
  close(watch);
  return names;
}

// A new name is linked straight away; only replacing a file passes through a
// hidden name, for the moment between two calls.
TEST(OutputFileNamingTest, AnUnnamedFileTakesANewNameWithoutAHiddenOne) {
  WorkDir dir;
  int probe = open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe < 0) GTEST_SKIP() << "the scratch directory's file system has no unnamed files";
  close(probe);
  std::vector<std::string> made = namesMadeBy([] { writeFile("a.html", "first", FileMode::text); });
  EXPECT_EQ(made, std::vector<std::string>{"a.html"});
  made = namesMadeBy([] { writeFile("a.html", "second", FileMode::text); });
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0].rfind(".wxsave-", 0), 0u) << made[0];
  EXPECT_EQ(made[1], "a.html");
  EXPECT_EQ(dir.files(), (Files{{"a.html", "second"}}));
}
#endif
#endif

}  // namespace
}  // namespace wxsave
