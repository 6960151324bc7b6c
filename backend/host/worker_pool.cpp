/*
 * Runs queued tasks on threads started on demand. submit queues a task, then wakes idle workers,
 * starts a thread or leaves the task waiting; each thread loops in work(), where take_fairest
 * picks its next task. mutex_ guards the queue, loads and counters, and is released while a task
 * runs. A retiring worker leaves its id in ended_ for a later submit to join.
 */
#include "host/worker_pool.h"

#include <algorithm>
#include <exception>

namespace lumenor {

WorkerPool::WorkerPool(Options options) : options_(std::move(options)) {}

WorkerPool::~WorkerPool() {
  std::unordered_map<std::thread::id, std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Workers need mutex_ to finish, so their threads are moved out here and joined after it is
    // released; joining under it would deadlock.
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
  ++load_[owner].queued;
  const std::size_t ready = runnable();
  // Counts every runnable task, not just the new one: two runnable tasks and one idle worker call
  // for another thread. Zero means the task waits for its owner's share.
  if (ready <= idle_) {
    if (ready) wake_.notify_all();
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
    // mutex_ has been held since the push, so the last task is still this one.
    tasks_.pop_back();
    --load_[owner].queued;
    forget_if_idle(owner);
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
  // The threads are moved out and ended_ is cleared before unlocking, so a concurrent submit
  // cannot join them again.
  lock.unlock();
  for (auto& t : done) t.join();  // already out of work(): quick
  lock.lock();
}

bool WorkerPool::may_run(std::uint64_t owner) const {
  if (stopping_ || load_.size() < 2) return true;
  // With a cap of 64 and two owners, each may run 64 / 3 = 21, leaving 22 free; the max still
  // grants one when owners outnumber the cap.
  const std::size_t share = std::max<std::size_t>(1, options_.cap / (load_.size() + 1));
  return load_.at(owner).running < share;
}

void WorkerPool::forget_if_idle(std::uint64_t owner) {
  const Load& load = load_[owner];
  if (load.running == 0 && load.queued == 0) load_.erase(owner);
}

std::size_t WorkerPool::runnable() const {
  return static_cast<std::size_t>(
      std::count_if(tasks_.begin(), tasks_.end(), [this](const Task& t) { return may_run(t.owner); }));
}

std::optional<WorkerPool::Task> WorkerPool::take_fairest() {
  auto best = tasks_.end();
  for (auto it = tasks_.begin(); it != tasks_.end(); ++it)
    if (may_run(it->owner) && (best == tasks_.end() || load_[it->owner].running < load_[best->owner].running))
      best = it;
  if (best == tasks_.end()) return std::nullopt;
  Task task = std::move(*best);
  tasks_.erase(best);
  Load& load = load_[task.owner];
  --load.queued;
  ++load.running;
  return task;
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    const auto ready = [this] { return stopping_ || runnable() > 0; };
    if (alive_ > options_.core)
      wake_.wait_for(lock, options_.idle_timeout, ready);
    else
      wake_.wait(lock, ready);
    --idle_;
    std::optional<Task> task = take_fairest();
    if (!task) {
      // The count is tested and lowered under one hold of the lock, so workers timing out together
      // cannot shrink the pool below core. When stopping, a worker leaves only once the queue is
      // empty.
      if (stopping_ || alive_ > options_.core) break;
      continue;
    }
    lock.unlock();
    try {
      task->run();
    } catch (...) {
      // A task answers for itself; one that throws must not take the worker and the process.
    }
    task->run = nullptr;  // its captures go before the lock is taken again
    lock.lock();
    --load_[task->owner].running;
    forget_if_idle(task->owner);
    // The shares changed: a waiting task may now be within its owner's.
    if (!tasks_.empty()) wake_.notify_all();
  }
  --alive_;
  if (!stopping_) ended_.push_back(std::this_thread::get_id());
}

}  // namespace lumenor
