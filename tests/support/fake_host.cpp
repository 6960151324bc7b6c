#include "support/fake_host.h"

namespace lumenor::test {

void FakeHost::emit(std::string_view event, const Json& payload) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(event), payload});
}

void FakeHost::post_main(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

void FakeHost::request_exit(int code) {
  std::lock_guard lock(mutex_);
  exit_code = code;
}

std::vector<Event> FakeHost::events() {
  std::lock_guard lock(mutex_);
  return events_;
}

void FakeHost::clear_events() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

std::size_t FakeHost::run_main() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return ran;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    ++ran;
  }
}

SimWorld::SimWorld(persistence::DataDir dir) : shell({desktop, processes, clock}, host, std::move(dir)) {}

}  // namespace lumenor::test
