#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace lumenor {

// The main thread's event loop: tasks posted from any thread run there in order.
class MainLoop {
 public:
  virtual ~MainLoop() = default;
  virtual void post(std::function<void()> task) = 0;
  virtual void quit(int code) = 0;
  // Runs tasks until quit; returns the exit code.
  virtual int run() = 0;
};

// A loop of its own on a condition variable, where no window's message queue drives the thread.
class QueueLoop final : public MainLoop {
 public:
  void post(std::function<void()> task) override;
  void quit(int code) override;
  int run() override;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::optional<int> exit_code_;
};

}  // namespace lumenor
