#include "sys/output_file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <iostream>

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
  for (const std::string& name : {too_long + ".html", std::string("missing/dir.html")}) {
    PendingFile file(name, FileMode::text, unnamed());
    file.write("page");
    try {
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

TEST_P(OutputFileTest, AnEndingSignalLeavesNothing) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    WorkDir dir;
    EXPECT_EXIT(
        {
          installInterruptHandler();
          PendingFile file("a.mp4", FileMode::binary, unnamed());
          file.write("half a video");
          raise(signal_number);
        },
        ::testing::ExitedWithCode(128 + signal_number), "")
        << signal_number;
    EXPECT_EQ(dir.files(), Files{}) << signal_number;
  }
}
#endif

}  // namespace
}  // namespace wxsave
