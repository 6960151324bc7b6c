#pragma once
// The one way a test waits for something that another thread or program does: up to a
// deadline, then a failure that says what it waited for, instead of a hang until ctest's
// time-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string_view>
#include <thread>

namespace lumenor::test {

// Far beyond any wait of a sound build (sanitizers, a loaded machine), far below ctest's 120 s.
inline constexpr std::chrono::milliseconds wait_limit{30'000};

// Polls condition until it holds; fails naming what when it does not within limit. A condition
// that itself blocks (reads a message) asks for no pause between its calls.
inline ::testing::AssertionResult wait_until(
    const std::function<bool()>& condition, std::string_view what,
    std::chrono::milliseconds limit = wait_limit,
    std::chrono::microseconds longest_pause = std::chrono::milliseconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // Short pauses first: most waits end within microseconds.
  for (auto pause = std::min(std::chrono::microseconds(20), longest_pause); !condition();
       pause = std::min(pause * 2, longest_pause)) {
    if (std::chrono::steady_clock::now() > end)
      return ::testing::AssertionFailure() << "waited " << limit.count() << " ms for " << what;
    std::this_thread::sleep_for(pause);
  }
  return ::testing::AssertionSuccess();
}

}  // namespace lumenor::test
