#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "host/worker_pool.h"
#include "support/wait.h"

namespace lumenor {
namespace {

// Tasks that hold their worker until opened.
class Gate {
 public:
  std::function<void()> task(int index) {
    return [this, index] {
      std::unique_lock lock(mutex_);
      started_.push_back(index);
      peak_ = std::max(peak_, ++running_);
      changed_.notify_all();
      changed_.wait(lock, [this, index] { return open_ || released_.count(index); });
      --running_;
      ++finished_;
      changed_.notify_all();
    };
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void release(int index) {
    std::lock_guard lock(mutex_);
    released_.insert(index);
    changed_.notify_all();
  }
  void wait_started(std::size_t n) {
    wait([&] { return started_.size() >= n; }, std::to_string(n) + " tasks started");
  }
  void wait_running(int n) {
    wait([&] { return running_ >= n; }, std::to_string(n) + " tasks running");
  }
  void wait_finished(int n) {
    wait([&] { return finished_ >= n; }, std::to_string(n) + " tasks finished");
  }
  int peak() {
    std::lock_guard lock(mutex_);
    return peak_;
  }
  std::vector<int> started() {
    std::lock_guard lock(mutex_);
    return started_;
  }

 private:
  // Fails the test when it does not come; opens the gate then, so that the pool can end.
  void wait(const std::function<bool()>& reached, const std::string& what) {
    const bool came = test::wait_until(
        [&] {
          std::lock_guard lock(mutex_);
          return reached();
        },
        what);
    if (came) return;
    open();
    throw std::runtime_error("waited " + std::to_string(test::wait_limit.count()) + " ms for " + what);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int running_ = 0, peak_ = 0, finished_ = 0;
  std::vector<int> started_;
  std::set<int> released_;
};

TEST(WorkerPool, RunsNoMoreThanTheCapAtOnceAndQueuesTheRestInOrder) {
  for (const std::size_t cap : {1u, 3u, 8u}) {
    SCOPED_TRACE(cap);
    Gate gate;
    WorkerPool pool({.core = 1, .cap = cap});
    const int total = static_cast<int>(cap) * 3;
    for (int i = 0; i < total; ++i) ASSERT_TRUE(pool.submit(gate.task(i)));
    EXPECT_EQ(pool.threads(), cap);
    gate.wait_running(static_cast<int>(cap));
    EXPECT_EQ(pool.queued(), static_cast<std::size_t>(total) - cap);
    gate.open();
    gate.wait_finished(total);
    EXPECT_EQ(gate.peak(), static_cast<int>(cap));
    if (cap == 1) {
      std::vector<int> in_order(total);
      for (int i = 0; i < total; ++i) in_order[i] = i;
      EXPECT_EQ(gate.started(), in_order);
    }
  }
}

// A freed worker goes to the owner with the fewest tasks running, oldest task first, so one
// that fills the pool does not make another wait behind its queue.
TEST(WorkerPool, AFreedWorkerTakesTheTaskOfTheOwnerWithTheFewestRunning) {
  Gate gate;
  WorkerPool pool({.core = 1, .cap = 2});
  const std::uint64_t a = 1, b = 2;
  for (int i : {0, 1}) {
    ASSERT_TRUE(pool.submit(gate.task(i), a));
    gate.wait_started(i + 1);
  }
  for (int i : {2, 3}) ASSERT_TRUE(pool.submit(gate.task(i), a));
  for (int i : {10, 11}) ASSERT_TRUE(pool.submit(gate.task(i), b));
  for (const auto& [finish, next] : {std::pair{0, 3u}, {1, 4u}, {10, 5u}}) {
    gate.release(finish);
    gate.wait_started(next);
  }
  gate.open();
  gate.wait_finished(6);
  // a's 0 ends while a has one running, b none: b's 10; then a has none: its 2; then b's 11
  // goes before a's 3, though a submitted first.
  EXPECT_EQ(gate.started(), (std::vector<int>{0, 1, 10, 2, 11, 3}));
}

// Two owners that fill their shares leave a part of the pool free, so a third owner's task
// starts at once instead of waiting for one of theirs to end.
TEST(WorkerPool, OwnersThatFillTheirSharesLeaveRoomForOneMore) {
  Gate gate;
  WorkerPool pool({.core = 1, .cap = 6});
  const std::uint64_t a = 1, b = 2, c = 3;
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(pool.submit(gate.task(i), a));
    ASSERT_TRUE(pool.submit(gate.task(10 + i), b));
  }
  gate.wait_started(4);  // a share is 6 / (2 + 1)
  ASSERT_TRUE(pool.submit(gate.task(20), c));
  gate.wait_started(5);
  EXPECT_EQ(gate.started().back(), 20);
  EXPECT_EQ(pool.queued(), 8u);
  gate.open();
  gate.wait_finished(13);
}

TEST(WorkerPool, WorkersAboveTheCoreEndAfterIdling) {
  Gate gate;
  std::optional<WorkerPool> pool;
  pool.emplace(WorkerPool::Options{.core = 2, .cap = 6, .idle_timeout = std::chrono::milliseconds(1)});
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(pool->submit(gate.task(i)));
  gate.wait_running(6);
  EXPECT_EQ(pool->threads(), 6u);
  gate.open();
  gate.wait_finished(6);
  // Liveness only: the extra four go within their idle time; the deadline is far beyond it.
  EXPECT_TRUE(
      test::wait_until([&] { return pool->threads() == 2; }, "the four workers above the core to end"))
      << pool->threads() << " threads";

  std::atomic<bool> ran = false;
  ASSERT_TRUE(pool->submit([&] { ran = true; }));
  pool.reset();  // finishes what it accepted
  EXPECT_TRUE(ran);
}

TEST(WorkerPool, AFailedThreadStartIsReportedAndThePoolGoesOn) {
  std::atomic<int> allowed = 2;
  auto start = [&](std::function<void()> body) {
    if (allowed-- <= 0)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  };
  Gate gate;
  std::optional<WorkerPool> pool;
  pool.emplace(WorkerPool::Options{.core = 4, .cap = 64, .start_thread = start});
  ASSERT_TRUE(pool->submit(gate.task(0)));
  ASSERT_TRUE(pool->submit(gate.task(1)));
  gate.wait_running(2);
  std::atomic<bool> refused_ran = false;
  EXPECT_FALSE(pool->submit([&] { refused_ran = true; }));  // both busy, no third thread
  EXPECT_EQ(pool->queued(), 0u);
  EXPECT_EQ(pool->threads(), 2u);

  allowed = 64;
  gate.open();
  std::atomic<int> after = 0;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(pool->submit([&] { ++after; }));
  pool.reset();
  EXPECT_EQ(after, 3);
  EXPECT_FALSE(refused_ran);
}

TEST(WorkerPool, ATaskThatThrowsLeavesItsWorker) {
  std::optional<WorkerPool> pool;
  pool.emplace(WorkerPool::Options{.core = 1, .cap = 1});
  std::atomic<int> ran = 0;
  ASSERT_TRUE(pool->submit([] { throw std::runtime_error("boom"); }));
  ASSERT_TRUE(pool->submit([&] { ++ran; }));
  pool.reset();
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace lumenor
