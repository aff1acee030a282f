// The pace of requests to the platform. A burst of requests is what brings
// the platform's verification, and what gets an address banned, whatever
// each answer turns out to be: so every request of a paced kind waits its
// gap after the previous one's answer arrived (or failed), not after its
// start, since a slow answer on a fresh connection would leave the next
// request closer to it than the gap on the platform's side.
#ifndef WXSAVE_APP_PACE_H_
#define WXSAVE_APP_PACE_H_

#include <chrono>
#include <optional>
#include <utility>

namespace wxsave {

class Pace {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Pace(Clock::duration gap) : gap_(gap) {}

  // Runs `request` once the gap since the last answer has passed, and
  // counts its end, by a return or a throw, as the next answer's arrival.
  template <typename Request>
  auto paced(Request&& request) -> decltype(request()) {
    wait();
    Arrival arrival{*this};
    return std::forward<Request>(request)();
  }

  Clock::duration gap() const { return gap_; }

 private:
  struct Arrival {
    Pace& pace;
    ~Arrival() { pace.last_arrival_ = Clock::now(); }
  };

  void wait() const;

  Clock::duration gap_;
  std::optional<Clock::time_point> last_arrival_;
};

}  // namespace wxsave

#endif  // WXSAVE_APP_PACE_H_
