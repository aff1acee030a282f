/*
 * Keeps one progress line on stderr for an album walk: show redraws it with the counts and clear
 * blanks it. drawn_ carries the drawn length between calls, so each redraw knows how much to
 * cover.
 */
#include "app/walk_meter.h"

#include <cstdio>
#include <string>

#include "media/progress.h"
#include "sys/os.h"

namespace wxsave {

WalkMeter::WalkMeter() : enabled_(stderrIsTerminal()), terminal_codes_(stderrTakesTerminalCodes()) {}

WalkMeter::~WalkMeter() { clear(); }

void WalkMeter::show(size_t pages, size_t articles) {
  if (!enabled_) return;
  std::string text = "album: " + std::to_string(pages) + (pages == 1 ? " list page" : " list pages") +
                     " read, " + std::to_string(articles) + (articles == 1 ? " article" : " articles") +
                     " found";
  std::fputs(redrawLine(text, drawn_, terminal_codes_).c_str(), stderr);
  std::fflush(stderr);
  drawn_ = text.size();
}

void WalkMeter::clear() {
  // Nothing drawn, or already cleared: writes nothing, so the destructor after a clear stays
  // silent.
  if (drawn_ == 0) return;
  std::fputs(redrawLine("", drawn_, terminal_codes_).c_str(), stderr);
  std::fflush(stderr);
  drawn_ = 0;
}

}  // namespace wxsave
