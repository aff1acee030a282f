// An album walk's progress, drawn in place on stderr while stderr is a
// terminal, as a download's meter is: a walk of 1,000 list pages takes some
// 17 minutes at the list pages' pace, and printed nothing before. In a pipe
// or a file, nothing.
#ifndef WXSAVE_APP_WALK_METER_H_
#define WXSAVE_APP_WALK_METER_H_

#include <cstddef>

namespace wxsave {

class WalkMeter {
 public:
  WalkMeter();
  ~WalkMeter();  // clears the line it drew
  WalkMeter(const WalkMeter&) = delete;
  WalkMeter& operator=(const WalkMeter&) = delete;

  // "album: 12 list pages read, 240 articles found".
  void show(size_t pages, size_t articles);
  // Clears the line, before a line of the walk's own goes out.
  void clear();

 private:
  bool enabled_;
  bool terminal_codes_;
  size_t drawn_ = 0;  // characters on the line now
};

}  // namespace wxsave

#endif  // WXSAVE_APP_WALK_METER_H_
