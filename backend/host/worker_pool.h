#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace lumenor {

// Runs each task on an idle worker, starting a new worker when none is idle, so a task that
// waits for tens of seconds never delays another, up to a cap of workers; beyond it tasks wait.
// Tasks have owners (clients). While two or more have work, each may run at most
// cap / (owners + 1) at once, so part of the pool is always left for one more; a freed worker
// takes the oldest task of the owner with the fewest running. Workers above the core end after
// idling.
class WorkerPool {
 public:
  using StartThread = std::function<std::thread(std::function<void()> body)>;

  struct Options {
    std::size_t core = 4;  // kept however long they idle
    std::size_t cap = 64;  // tasks running at once
    std::chrono::milliseconds idle_timeout{10'000};
    // Starts a thread running body; may throw std::system_error like std::thread does.
    StartThread start_thread = {};
  };

  WorkerPool() : WorkerPool(Options{}) {}
  explicit WorkerPool(Options options);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();  // finishes queued tasks, then joins

  // False when the task cannot run: no worker is idle, none could be started and the cap is
  // not reached. The task is then dropped, so the caller answers for it.
  // owner: whose task it is, for the share above. A task beyond its owner's share waits.
  [[nodiscard]] bool submit(std::function<void()> task, std::uint64_t owner = 0);

  std::size_t threads() const;  // alive now
  std::size_t queued() const;   // waiting for a worker

 private:
  struct Task {
    std::uint64_t owner;
    std::function<void()> run;
  };

  struct Load {
    std::size_t running = 0, queued = 0;
  };

  void work();
  void reap(std::unique_lock<std::mutex>& lock);
  bool may_run(std::uint64_t owner) const;
  void forget_if_idle(std::uint64_t owner);  // load_ keeps owners with work only
  std::size_t runnable() const;              // queued tasks whose owners are within their share
  std::optional<Task> take_fairest();

  const Options options_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  std::unordered_map<std::uint64_t, Load> load_;  // owners with work only
  std::size_t idle_ = 0;
  std::size_t alive_ = 0;  // started and not yet out of work()
  bool stopping_ = false;
  std::unordered_map<std::thread::id, std::thread> workers_;
  std::vector<std::thread::id> ended_;  // returned from work(), not yet joined
};

}  // namespace lumenor
