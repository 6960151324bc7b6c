#pragma once
#include <functional>
#include <map>
#include <mutex>

#include "platform/clock.h"

namespace lumenor::sim {

// Virtual time: sleep advances it at once and runs the tasks that fell due, so a 20 s wait
// costs microseconds.
class SimClock final : public Clock {
 public:
  Duration now() override;
  void sleep(Duration d) override;
  void advance(Duration d) { sleep(d); }
  // The local time is what was last set (the zero date until then); virtual time leaves it.
  std::tm local_time() override;
  void set_local_time(const std::tm& t);
  // Runs task (outside the clock's lock) once virtual time reaches now() + delay.
  void after(Duration delay, std::function<void()> task);

 private:
  std::mutex mutex_;
  Duration now_{0};
  std::tm local_{};
  std::multimap<Duration, std::function<void()>> due_;
};

}  // namespace lumenor::sim
