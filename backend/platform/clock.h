#pragma once
#include <chrono>

namespace lumenor {

class Clock {
 public:
  using Duration = std::chrono::nanoseconds;
  virtual ~Clock() = default;
  virtual Duration now() = 0;  // monotonic
  virtual void sleep(Duration d) = 0;
};

class SystemClock final : public Clock {
 public:
  Duration now() override;
  void sleep(Duration d) override;
};

}  // namespace lumenor
