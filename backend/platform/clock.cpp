#include "platform/clock.h"

#include <thread>

namespace lumenor {

Clock::Duration SystemClock::now() { return std::chrono::steady_clock::now().time_since_epoch(); }

void SystemClock::sleep(Duration d) { std::this_thread::sleep_for(d); }

}  // namespace lumenor
