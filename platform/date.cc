/*
 * Turns a publication time in seconds into a YYYY-MM-DD date in the local zone. Text that is not a
 * signed decimal throws invalid_argument. A number that does not parse into int64, does not fit
 * time_t, or that localTime or strftime reject throws out_of_range.
 */
#include "platform/date.h"

#include <charconv>
#include <cstdint>
#include <ctime>
#include <limits>
#include <optional>
#include <stdexcept>

#include "sys/os.h"

namespace wxsave {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::string formDate(std::string_view ct, std::string_view page) {
  std::string_view number = ct;
  while (!number.empty() && isSpace(number.front())) number.remove_prefix(1);
  while (!number.empty() && isSpace(number.back())) number.remove_suffix(1);
  // The sign is checked apart from the digits, so "+" alone leaves nothing and is rejected, and
  // "--1" leaves "-1", which is not all digits.
  std::string_view digits = number;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  bool all_digits = !digits.empty();
  for (char c : digits) all_digits = all_digits && c >= '0' && c <= '9';
  if (!all_digits)
    throw std::invalid_argument("the publication time \"" + std::string(ct) + "\" in the page of " +
                                std::string(page) + " is not a number");

  // Safe because the check above proved number non-empty; "-0" parses to 0.
  if (number.front() == '+') number.remove_prefix(1);  // from_chars takes no plus sign
  int64_t seconds = 0;
  // Twenty nines overflow int64_t here, and from_chars reports that as an error instead of
  // wrapping.
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), seconds);
  std::optional<std::tm> local;
  if (error == std::errc() && end == number.data() + number.size() &&
      seconds >= std::numeric_limits<std::time_t>::min() &&
      seconds <= std::numeric_limits<std::time_t>::max())
    local = localTime(static_cast<std::time_t>(seconds));
  char text[64];
  // strftime returns 0 when the text would not fit in the buffer.
  if (!local || std::strftime(text, sizeof text, "%Y-%m-%d", &*local) == 0)
    throw std::out_of_range("the publication time " + std::string(number) + " in the page of " +
                            std::string(page) + " can't be converted to a date");
  return text;
}

}  // namespace wxsave
