// A download's progress, drawn in place on stderr while stderr is a terminal.
// Nothing of it goes to stdout, which holds only the progress lines.
#ifndef WXSAVE_MEDIA_PROGRESS_H_
#define WXSAVE_MEDIA_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace wxsave {

// "12.0 MiB / 48.0 MiB  25%  3.0 MiB/s"; without a total, bytes and rate only.
std::string progressText(uint64_t received, std::optional<uint64_t> total, double seconds);

// What redraws the meter's line as `text` (ASCII), over a line of `drawn`
// characters: a carriage return and an erase code where the console takes
// terminal codes; else a carriage return and spaces over what the longer
// old line would leave. An empty `text` clears the line.
std::string redrawLine(const std::string& text, size_t drawn, bool terminal_codes);

class ProgressMeter {
 public:
  ProgressMeter();
  // Clears the line it drew; an interrupt meanwhile clears it too
  // (setInterruptText).
  ~ProgressMeter();
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;

  void add(uint64_t bytes, std::optional<uint64_t> total);

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  bool terminal_codes_;
  size_t drawn_ = 0;  // characters on the line now
  uint64_t received_ = 0;
  Clock::time_point start_ = Clock::now();
  Clock::time_point last_draw_ = start_;
};

}  // namespace wxsave

#endif  // WXSAVE_MEDIA_PROGRESS_H_
