/*
 * Reads steady and local time, and offers plain sleeps and sleeps that a stop request cuts short.
 */
#include "platform/clock.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace lumenor {

Clock::Duration SystemClock::now() { return std::chrono::steady_clock::now().time_since_epoch(); }

void SystemClock::sleep(Duration d) { std::this_thread::sleep_for(d); }

bool SystemClock::sleep_unless_stopped(Duration d, const std::stop_token& stop) {
  std::mutex m;
  std::condition_variable_any woken;
  std::unique_lock lock(m);
  // The predicate is never true, so a spurious wake-up does not end the wait; only elapsed time or
  // a stop request does.
  woken.wait_for(lock, stop, d, [] { return false; });
  return !stop.stop_requested();
}

std::tm SystemClock::local_time() {
  const std::time_t now = std::time(nullptr);
  std::tm out{};
#ifdef _WIN32
  localtime_s(&out, &now);
#else
  localtime_r(&now, &out);
#endif
  return out;
}

}  // namespace lumenor
