#include "sys/scratch_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/env.h"
#include "testing/work_dir.h"

namespace wxsave {
namespace {

size_t entries(const std::filesystem::path& dir) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++count;
  return count;
}

// Points the system's temporary folder at a fresh one for one test.
class ScratchFileTest : public ::testing::Test {
 protected:
  ScratchFileTest() {
    dir_ = work_.path() / "scratch";
    std::filesystem::create_directory(dir_);
#ifdef _WIN32
    testing::setEnv("TMP", dir_.string() + "\\");
#else
    testing::setEnv("TMPDIR", dir_.string());
#endif
  }
  ~ScratchFileTest() override {
#ifdef _WIN32
    testing::unsetEnv("TMP");
#else
    testing::unsetEnv("TMPDIR");
#endif
  }

  testing::WorkDir work_;
  std::filesystem::path dir_;
};

TEST_F(ScratchFileTest, ReadsBackWhatWasWrittenAtAnyOffsetAndStartsOverWhenCleared) {
  ScratchFile file;
  std::string written;
  for (int i = 0; i < 200; ++i) {
    std::string piece =
        std::to_string(i) + std::string(static_cast<size_t>(i) * 37, static_cast<char>('a' + i % 26));
    file.append(piece);
    written += piece;
  }
  ASSERT_EQ(file.size(), written.size());
  for (size_t offset : {size_t{0}, size_t{1}, written.size() / 3, written.size() - 5}) {
    std::string back(5, '\0');
    file.read(offset, back.data(), back.size());
    EXPECT_EQ(back, written.substr(offset, 5)) << offset;
  }
  std::string past(1, '\0');
  EXPECT_THROW(file.read(written.size(), past.data(), 1), std::runtime_error);

  file.clear();
  EXPECT_EQ(file.size(), 0u);
  file.append("again");
  std::string back(5, '\0');
  file.read(0, back.data(), back.size());
  EXPECT_EQ(back, "again");
  // Nothing of the longer first content is left past the new end.
  EXPECT_THROW(file.read(5, past.data(), 1), std::runtime_error);
}

TEST_F(ScratchFileTest, LeavesNothingInTheTemporaryFolder) {
  {
    ScratchFile first;
    ScratchFile second;
    first.append("one");
    second.append("two");
#ifdef _WIN32
    // Windows files have a name while open; the system deletes them on close.
    EXPECT_EQ(entries(dir_), 2u);
#else
    // Unnamed from the start.
    EXPECT_EQ(entries(dir_), 0u);
#endif
  }
  EXPECT_EQ(entries(dir_), 0u);
}

}  // namespace
}  // namespace wxsave
