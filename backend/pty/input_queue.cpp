#include "pty/input_queue.h"

#include <string_view>
#include <utility>

namespace lumenor::pty {

namespace {

// Written a piece at a time, so room comes back as the program reads and a kill stops a long
// paste between two pieces even where writes never block.
constexpr std::size_t piece_size = 64 << 10;

}  // namespace

Status InputQueue::push(std::string bytes) {
  std::lock_guard lock(mutex_);
  if (!failure_.ok()) return failure_;
  if (closed_) return Error{"the console is closed"};
  if (bytes.size() > limit_ - pending_)
    return Error{"input queue full (limit " + std::to_string(limit_) + " bytes, " + std::to_string(pending_) +
                 " waiting): nothing of these " + std::to_string(bytes.size()) + " bytes was sent"};
  if (bytes.empty()) return {};
  pending_ += bytes.size();
  queued_.push_back(std::move(bytes));
  changed_.notify_all();
  return {};
}

void InputQueue::drain(PtyWriter& writer) {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return closed_ || !queued_.empty(); });
    if (closed_) return;
    const std::string chunk = std::move(queued_.front());
    queued_.pop_front();
    for (std::string_view rest = chunk; !rest.empty();) {
      const std::string_view piece = rest.substr(0, piece_size);
      lock.unlock();
      Status written = writer.write(piece);
      lock.lock();
      pending_ -= piece.size();
      rest.remove_prefix(piece.size());
      if (closed_) return;
      if (!written.ok()) {
        // The program is gone or its console broken: what is queued can never reach it.
        failure_ = std::move(written);
        closed_ = true;
        queued_.clear();
        return;
      }
    }
    if (queued_.empty()) {
      lock.unlock();
      writer.flush();
      lock.lock();
    }
  }
}

void InputQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  queued_.clear();
  changed_.notify_all();
}

}  // namespace lumenor::pty
