/*
 * Checks that formDate reads a count of seconds since the epoch, with surrounding white space and
 * a sign allowed, as a date in the local zone, and throws for anything else; TimeZone sets TZ for
 * each test.
 */
#include "app/date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace wxsave {
namespace {

// Sets TZ for one test and puts the old value back.
class TimeZone {
 public:
  // tzset makes the C library read TZ again, so local time follows the zone just set and not the
  // one of an earlier test.
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  // Empty when TZ was unset, so the destructor unsets it rather than setting it to an empty value.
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

// 1614963600 is 17:00 UTC on 2021-03-05, so Shanghai, eight hours ahead, is already on 2021-03-06.
INSTANTIATE_TEST_SUITE_P(
    Times, DateTest,
    ::testing::Values(Case{"Asia/Shanghai", "1614963600", "2021-03-06"},
                      Case{"UTC", "1614963600", "2021-03-05"}, Case{"UTC", " \t1614963600\n ", "2021-03-05"},
                      Case{"UTC", "+1614963600", "2021-03-05"}, Case{"UTC", "0", "1970-01-01"},
                      Case{"UTC", "-86400", "1969-12-31"}, Case{"UTC", "-0", "1970-01-01"}));

TEST(DateTest, RejectsWhatIsNoNumber) {
  TimeZone zone("UTC");
  for (const char* ct : {"", " ", "abc", "12x", "1.5", "1e9", "--1", "+", "1 2", "0x10", "\xEF\xBC\x91"})
    EXPECT_THROW(formDate(ct, "http://page"), std::exception) << ct;
}

TEST(DateTest, RejectsWhatCantBeConverted) {
  TimeZone zone("UTC");
  // The first overflows 64 bits; the other two are the 64-bit limits, which fit but must still
  // throw.
  for (const char* ct : {"99999999999999999999", "9223372036854775807", "-9223372036854775808"})
    EXPECT_THROW(formDate(ct, "http://page"), std::exception) << ct;
}

}  // namespace
}  // namespace wxsave
