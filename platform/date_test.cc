/*
 * Tests formDate under fixed TZ values. The same instant gives different dates in different zones,
 * and both non-numbers and numbers the conversion cannot take must throw.
 */
#include "platform/date.h"

#include <gtest/gtest.h>

#include "testing/env.h"

#include <cstdlib>
#include <ctime>

namespace wxsave {
namespace {

// Sets TZ for one test and puts the old value back.
class TimeZone {
 public:
  // The old TZ is saved before it is overwritten, and the zone is read again so that the
  // conversion sees the change.
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    testing::setEnv("TZ", zone);
    testing::readTimeZone();
  }
  // An absent TZ is unset again rather than set to empty, so no test leaks its zone.
  ~TimeZone() {
    if (old_)
      testing::setEnv("TZ", old_->c_str());
    else
      testing::unsetEnv("TZ");
    testing::readTimeZone();
  }

 private:
  std::optional<std::string> old_;
};

struct Case {
  const char* zone;
  std::string ct;
  std::string date;
};

class DateTest : public ::testing::TestWithParam<Case> {};

TEST_P(DateTest, FormsLocalDate) {
  TimeZone zone(GetParam().zone);
  EXPECT_EQ(formDate(GetParam().ct, "http://page"), GetParam().date);
}

// 1614963600 is 18691 days plus 61200 seconds, which is 17:00 UTC on 2021-03-05. A zone at least
// seven hours east of UTC therefore puts it on 2021-03-06.
INSTANTIATE_TEST_SUITE_P(Times, DateTest,
                         ::testing::Values(Case{testing::kChinaTimeZone, "1614963600", "2021-03-06"},
                                           Case{testing::kUtc, "1614963600", "2021-03-05"},
                                           Case{testing::kUtc, " \t1614963600\n ", "2021-03-05"},
                                           Case{testing::kUtc, "+1614963600", "2021-03-05"},
                                           Case{testing::kUtc, "0", "1970-01-01"},
                                           Case{testing::kUtc, "-0", "1970-01-01"}));

// The Windows C runtime converts no time before 1970: there such a page goes
// to its fallback file.
#ifndef _WIN32
INSTANTIATE_TEST_SUITE_P(BeforeTheEpoch, DateTest,
                         ::testing::Values(Case{testing::kUtc, "-86400", "1969-12-31"}));
#endif

// Spaces alone, a lone sign, a decimal point, an exponent, hex, inner white space and non-ASCII
// bytes all fail the digit check.
TEST(DateTest, RejectsWhatIsNoNumber) {
  TimeZone zone(testing::kUtc);
  for (const char* ct : {"", " ", "abc", "12x", "1.5", "1e9", "--1", "+", "1 2", "0x10", "\xEF\xBC\x91"})
    EXPECT_THROW(formDate(ct, "http://page"), std::exception) << ct;
}

// The int64 extremes parse, yet the test expects the date conversion to reject them.
TEST(DateTest, RejectsWhatCantBeConverted) {
  TimeZone zone(testing::kUtc);
  for (const char* ct : {"99999999999999999999", "9223372036854775807", "-9223372036854775808"})
    EXPECT_THROW(formDate(ct, "http://page"), std::exception) << ct;
}

}  // namespace
}  // namespace wxsave
