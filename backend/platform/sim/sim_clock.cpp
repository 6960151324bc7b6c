/*
 * Keeps a virtual time that moves only when sleep is called, together with a queue of tasks
 * ordered by due time, all guarded by one mutex.
 */
#include "platform/sim/sim_clock.h"

#include <vector>

namespace lumenor::sim {

Clock::Duration SimClock::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

void SimClock::sleep(Duration d) {
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard lock(mutex_);
    now_ += d;
    auto end = due_.upper_bound(now_);
    for (auto it = due_.begin(); it != end; ++it) ready.push_back(std::move(it->second));
    due_.erase(due_.begin(), end);
  }
  // Tasks run in due order after the lock is released, so they may call the clock. Time has
  // already moved fully: with tasks due at 3 and 7, sleep(10) from 0 runs both at now() == 10. A
  // task they add waits for the next sleep, even with zero delay.
  for (auto& task : ready) task();
}

std::tm SimClock::local_time() {
  std::lock_guard lock(mutex_);
  return local_;
}

void SimClock::set_local_time(const std::tm& t) {
  std::lock_guard lock(mutex_);
  local_ = t;
}

void SimClock::after(Duration delay, std::function<void()> task) {
  std::lock_guard lock(mutex_);
  due_.emplace(now_ + delay, std::move(task));
}

}  // namespace lumenor::sim
