#pragma once
#include <chrono>
#include <ctime>
#include <stop_token>

namespace lumenor {

class Clock {
 public:
  using Duration = std::chrono::nanoseconds;
  virtual ~Clock() = default;
  virtual Duration now() = 0;  // monotonic
  virtual void sleep(Duration d) = 0;
  // Sleeps unless stop is requested first, ending early then; false when stopped.
  virtual bool sleep_unless_stopped(Duration d, const std::stop_token& stop) {
    sleep(d);
    return !stop.stop_requested();
  }
  // The wall clock in local time, by the system's time-zone rules.
  virtual std::tm local_time() = 0;
};

class SystemClock final : public Clock {
 public:
  Duration now() override;
  void sleep(Duration d) override;
  bool sleep_unless_stopped(Duration d, const std::stop_token& stop) override;
  std::tm local_time() override;
};

}  // namespace lumenor
