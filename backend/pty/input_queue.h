#pragma once
// A terminal's input on its way to the program: commands queue it and answer at once, the
// session's own thread writes it, so a program that does not read holds that thread alone.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

#include "platform/pty_api.h"

namespace lumenor::pty {

class InputQueue {
 public:
  // limit: the most bytes queued and not yet written.
  explicit InputQueue(std::size_t limit) : limit_(limit) {}

  // Queues every byte, or none when that would pass the limit: a paste arrives whole or not at
  // all.
  Status push(std::string bytes);
  // Writes what is queued, in order, until close() or a failed write; on the session's thread.
  void drain(PtyWriter& writer);
  // Drops what is queued; drain() returns once its current write does, and pushes fail.
  void close();

 private:
  const std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> queued_;
  std::size_t pending_ = 0;  // queued, and the piece being written
  bool closed_ = false;
  Status failure_;  // of the write that stopped drain()
};

}  // namespace lumenor::pty
