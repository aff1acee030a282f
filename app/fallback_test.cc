/*
 * Tests writeFallback in a fresh WorkDir: which numbers it draws, that files already there
 * survive, how it goes past ten, and that a dangling link keeps its name from being used.
 */
#include "app/fallback.h"

#include <gtest/gtest.h>

#include <set>

#include "sys/output_file.h"
#include "testing/work_dir.h"

namespace wxsave {
namespace {

using testing::WorkDir;

// 3.html exists already, so nine calls must take exactly the other nine numbers, each of them
// once.
TEST(FallbackTest, DrawsEveryFreeNumberAndNeverReplaces) {
  WorkDir dir;
  writeFile("3.html", "kept", FileMode::text);
  std::set<std::string> names;
  for (int i = 0; i < 9; ++i) {
    std::string name = writeFallback("page " + std::to_string(i));
    EXPECT_TRUE(names.insert(name).second) << name << " written twice";
  }
  EXPECT_EQ(names, (std::set<std::string>{"1.html", "2.html", "4.html", "5.html", "6.html", "7.html",
                                          "8.html", "9.html", "10.html"}));
  auto files = dir.files();
  EXPECT_EQ(files["3.html"], "kept");
  EXPECT_EQ(files.size(), 10u);
  // All ten taken: the smallest free number above ten, then the next.
  writeFile("12.html", "also kept", FileMode::text);
  // 12.html is taken, so the scan above ten gives 11, then skips 12 for 13.
  EXPECT_EQ(writeFallback("a"), "11.html");
  EXPECT_EQ(writeFallback("b"), "13.html");
  EXPECT_EQ(testing::readFile("12.html"), "also kept");
  EXPECT_EQ(testing::readFile("13.html"), "b");
}

TEST(FallbackTest, DrawIsSpreadOverTheRange) {
  std::map<std::string, int> seen;
  for (int i = 0; i < 200; ++i) {
    // A new directory each time, so every draw sees all ten numbers free; a given number is missed
    // with probability 0.9^200, about 7e-10.
    WorkDir dir;
    ++seen[writeFallback("x")];
  }
  EXPECT_EQ(seen.size(), 10u);  // 200 draws miss a number with probability < 1e-8
  for (const auto& [name, count] : seen) {
    int k = std::stoi(name);
    EXPECT_GE(k, 1);
    EXPECT_LE(k, 10);
  }
}

// Windows gives symbolic links only to administrators and developer mode.
#ifndef _WIN32
TEST(FallbackTest, ADanglingLinkCountsAsTaken) {
  WorkDir dir;
  // Links to nothing: a check that followed them would call these names free.
  for (int k = 1; k <= 10; ++k) std::filesystem::create_symlink("nowhere", std::to_string(k) + ".html");
  EXPECT_EQ(writeFallback("x"), "11.html");
}
#endif

}  // namespace
}  // namespace wxsave
