#pragma once
// Queries of the machine that may be slow or hang (a PowerShell WMI query, netsh) run off the
// caller's thread, so the status bar's poll answers at once from what the last one found.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "state/guarded.h"

namespace lumenor::status {

// One kind of query: at most one runs at a time, each on a thread of its own.
class Probe {
 public:
  explicit Probe(Clock& clock) : clock_(clock) {}
  // Starts run unless one is still running or the last one started less than min_gap ago;
  // true when it started.
  bool start(std::function<void()> run, Clock::Duration min_gap = {});
  // Whether none runs.
  bool idle();

 private:
  Clock& clock_;
  std::mutex mutex_;
  bool running_ = false;
  std::optional<Clock::Duration> last_start_;
  // Last: joined before the lock and flag it reaches go.
  std::jthread thread_;
};

// The system_status probes and what the last completed ones found.
struct StatusProbes {
  explicit StatusProbes(Clock& clock) : brightness(clock), wifi(clock) {}
  // netsh's network name; none when the last report named none or netsh failed.
  Guarded<std::optional<std::string>> ssid;
  Probe brightness;
  Probe wifi;
};

}  // namespace lumenor::status
