/*
 * Runs posted tasks one at a time on the thread that calls run.
 */
#include "platform/main_loop.h"

namespace lumenor {

void QueueLoop::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void QueueLoop::quit(int code) {
  {
    std::lock_guard lock(mutex_);
    if (!exit_code_) exit_code_ = code;
  }
  wake_.notify_one();
}

int QueueLoop::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return exit_code_ || !tasks_.empty(); });
    // Checked before the queue, so tasks still waiting at quit are dropped.
    if (exit_code_) return *exit_code_;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    // Unlocked so the task can itself call post or quit.
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace lumenor
