#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace lumenor {

// The main thread's event loop: tasks posted from any thread run here in order.
class MainLoop {
 public:
  void post(std::function<void()> task);
  void quit(int code);
  // Runs tasks until quit; returns the exit code.
  int run();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::optional<int> exit_code_;
};

}  // namespace lumenor
