#include "media/progress.h"

#include <cstdio>

#include "sys/os.h"

namespace wxsave {
namespace {

// Often enough to look alive, rarely enough to cost nothing.
constexpr std::chrono::milliseconds kRedrawInterval{250};

std::string size(double bytes) {
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  while (bytes >= 1024 && unit < 4) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
  return text;
}

}  // namespace

std::string progressText(uint64_t received, std::optional<uint64_t> total, double seconds) {
  std::string text = size(static_cast<double>(received));
  if (total && *total > 0) {
    text += " / " + size(static_cast<double>(*total));
    text += "  " + std::to_string(received * 100 / *total) + "%";
  }
  if (seconds > 0) text += "  " + size(static_cast<double>(received) / seconds) + "/s";
  return text;
}

std::string redrawLine(const std::string& text, size_t drawn, bool terminal_codes) {
  if (terminal_codes) return "\r\033[K" + text;
  std::string line = "\r" + text;
  if (drawn > text.size()) line.append(drawn - text.size(), ' ');
  if (text.empty()) line += '\r';
  return line;
}

ProgressMeter::ProgressMeter() : enabled_(stderrIsTerminal()), terminal_codes_(stderrTakesTerminalCodes()) {}

ProgressMeter::~ProgressMeter() {
  if (drawn_ > 0) {
    setInterruptText("");
    std::fputs(redrawLine("", drawn_, terminal_codes_).c_str(), stderr);
    std::fflush(stderr);
  }
}

void ProgressMeter::add(uint64_t bytes, std::optional<uint64_t> total) {
  received_ += bytes;
  if (!enabled_) return;
  Clock::time_point now = Clock::now();
  if (now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  double seconds = std::chrono::duration<double>(now - start_).count();
  std::string text = progressText(received_, total, seconds);
  std::fputs(redrawLine(text, drawn_, terminal_codes_).c_str(), stderr);
  std::fflush(stderr);
  drawn_ = text.size();
  // An interrupt ends the program without this destructor: its handler
  // clears the line instead.
  setInterruptText(redrawLine("", drawn_, terminal_codes_));
}

}  // namespace wxsave
