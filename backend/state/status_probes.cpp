#include "state/status_probes.h"

namespace lumenor::status {

bool Probe::start(std::function<void()> run, Clock::Duration min_gap) {
  // The thread of the last probe, which has ended: joined after the lock is let go.
  std::jthread finished;
  {
    std::lock_guard lock(mutex_);
    if (running_) return false;
    const Clock::Duration now = clock_.now();
    if (last_start_ && now - *last_start_ < min_gap) return false;
    running_ = true;
    last_start_ = now;
    finished = std::move(thread_);
    thread_ = std::jthread([this, run = std::move(run)] {
      run();
      std::lock_guard done(mutex_);
      running_ = false;
    });
  }
  return true;
}

bool Probe::idle() {
  std::lock_guard lock(mutex_);
  return !running_;
}

}  // namespace lumenor::status
