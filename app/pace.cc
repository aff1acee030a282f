/*
 * Blocks until the gap has passed since the last answer's arrival; paced() calls this before each
 * request.
 */
#include "app/pace.h"

#include <thread>

namespace wxsave {

void Pace::wait() const {
  // No wait before the first answer, since last_arrival_ starts empty.
  if (last_arrival_) std::this_thread::sleep_until(*last_arrival_ + gap_);
}

}  // namespace wxsave
