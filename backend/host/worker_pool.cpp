#include "host/worker_pool.h"

#include <exception>
#include <iterator>

namespace lumenor {

WorkerPool::WorkerPool(Options options) : options_(std::move(options)) {}

WorkerPool::~WorkerPool() {
  std::unordered_map<std::thread::id, std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    workers.swap(workers_);
  }
  wake_.notify_all();
  for (auto& [id, t] : workers) t.join();
}

bool WorkerPool::submit(std::function<void()> task, std::uint64_t owner) {
  std::unique_lock lock(mutex_);
  if (stopping_) return false;
  reap(lock);
  tasks_.push_back({owner, std::move(task)});
  if (tasks_.size() <= idle_) {
    wake_.notify_one();
    return true;
  }
  if (alive_ >= options_.cap) return true;  // waits for a worker to finish
  try {
    // Under the lock, so the new worker finds itself in workers_ when it ends.
    std::thread t =
        options_.start_thread ? options_.start_thread([this] { work(); }) : std::thread([this] { work(); });
    const auto id = t.get_id();
    workers_.emplace(id, std::move(t));
    ++alive_;
    return true;
  } catch (const std::exception&) {
    tasks_.pop_back();
    return false;
  }
}

std::size_t WorkerPool::threads() const {
  std::lock_guard lock(mutex_);
  return alive_;
}

std::size_t WorkerPool::queued() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

void WorkerPool::reap(std::unique_lock<std::mutex>& lock) {
  if (ended_.empty()) return;
  std::vector<std::thread> done;
  for (const auto id : ended_) {
    const auto it = workers_.find(id);
    done.push_back(std::move(it->second));
    workers_.erase(it);
  }
  ended_.clear();
  lock.unlock();
  for (auto& t : done) t.join();  // already out of work(): quick
  lock.lock();
}

WorkerPool::Task WorkerPool::take_fairest() {
  const auto running = [this](std::uint64_t owner) {
    const auto it = running_.find(owner);
    return it == running_.end() ? 0 : it->second;
  };
  auto best = tasks_.begin();
  for (auto it = std::next(best); it != tasks_.end() && running(best->owner) > 0; ++it)
    if (running(it->owner) < running(best->owner)) best = it;
  Task task = std::move(*best);
  tasks_.erase(best);
  return task;
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    const auto ready = [this] { return stopping_ || !tasks_.empty(); };
    if (alive_ > options_.core)
      wake_.wait_for(lock, options_.idle_timeout, ready);
    else
      wake_.wait(lock, ready);
    --idle_;
    if (tasks_.empty()) {
      if (stopping_ || alive_ > options_.core) break;
      continue;
    }
    Task task = take_fairest();
    ++running_[task.owner];
    lock.unlock();
    try {
      task.run();
    } catch (...) {
      // A task answers for itself; one that throws must not take the worker and the process.
    }
    task.run = nullptr;  // its captures go before the lock is taken again
    lock.lock();
    if (--running_[task.owner] == 0) running_.erase(task.owner);
  }
  --alive_;
  if (!stopping_) ended_.push_back(std::this_thread::get_id());
}

}  // namespace lumenor
