#include "media/progress.h"

#include <gtest/gtest.h>

namespace wxsave {
namespace {

TEST(ProgressTextTest, ShowsBytesTotalShareAndRate) {
  EXPECT_EQ(progressText(0, std::nullopt, 0), "0 B");
  EXPECT_EQ(progressText(512, std::nullopt, 1), "512 B  512 B/s");
  EXPECT_EQ(progressText(12 << 20, uint64_t{48} << 20, 4), "12.0 MiB / 48.0 MiB  25%  3.0 MiB/s");
  EXPECT_EQ(progressText(uint64_t{3} << 30, uint64_t{3} << 30, 2), "3.0 GiB / 3.0 GiB  100%  1.5 GiB/s");
  EXPECT_EQ(progressText(10, uint64_t{0}, 1), "10 B  10 B/s");  // an empty total shows no share
}

}  // namespace
}  // namespace wxsave
