// The options every pattern of the program is built with: UTF-8 text, code
// points as characters, '.' matching anything but a line feed, case-sensitive.
#ifndef WXSAVE_SYS_PATTERN_H_
#define WXSAVE_SYS_PATTERN_H_

#include <re2/re2.h>

namespace wxsave {

inline RE2::Options patternOptions() {
  RE2::Options options;  // RE2's defaults are UTF-8 and '.' without '\n'
  options.set_log_errors(false);
  return options;
}

}  // namespace wxsave

#endif  // WXSAVE_SYS_PATTERN_H_
