#pragma once
// Shared by the posix and win32 fatal hooks: the action runs once per process, whichever of
// terminate, abort or a structured exception comes first.
#include <atomic>
#include <functional>

namespace lumenor::sys::detail {

inline std::function<void()>& fatal_action() {
  static std::function<void()> action;
  return action;
}

inline void run_fatal_action_once() {
  static std::atomic<bool> ran{false};
  if (!ran.exchange(true) && fatal_action()) fatal_action()();
}

}  // namespace lumenor::sys::detail
