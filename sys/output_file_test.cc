#include "sys/output_file.h"

#include <gtest/gtest.h>

#include "testing/work_dir.h"

namespace wxsave {
namespace {

using testing::WorkDir;
using Files = std::map<std::string, std::string>;

TEST(OutputFileTest, WritesWholeAndReplaces) {
  WorkDir dir;
  writeFile("a.html", "old", FileMode::text);
  writeFile("a.html", std::string("new\n\0bytes", 10), FileMode::binary);
  EXPECT_EQ(dir.files(), (Files{{"a.html", std::string("new\n\0bytes", 10)}}));
}

TEST(OutputFileTest, LeavesNothingWhenTheNameIsRefused) {
  WorkDir dir;
  std::string too_long(300, 'x');
  EXPECT_THROW(writeFile(too_long + ".html", "page", FileMode::text), std::runtime_error);
  EXPECT_THROW(writeFile("missing/dir.html", "page", FileMode::text), std::runtime_error);
  EXPECT_THROW(writeFile(std::string("a\0b.html", 8), "page", FileMode::text), std::runtime_error);
  EXPECT_EQ(dir.files(), Files{});
}

TEST(OutputFileTest, AbandonedFileRemovesItself) {
  WorkDir dir;
  {
    PendingFile file(FileMode::binary);
    file.write("half");
    EXPECT_EQ(dir.files().size(), 1u);  // the temporary file exists while it is written
  }
  EXPECT_EQ(dir.files(), Files{});
}

TEST(OutputFileTest, CommitIfAbsentNeverReplaces) {
  WorkDir dir;
  writeFile("1.html", "first", FileMode::text);
  PendingFile file(FileMode::text);
  file.write("second");
  EXPECT_FALSE(file.commitIfAbsent("1.html"));
  EXPECT_TRUE(file.commitIfAbsent("2.html"));
  EXPECT_EQ(dir.files(), (Files{{"1.html", "first"}, {"2.html", "second"}}));
}

}  // namespace
}  // namespace wxsave
