#pragma once
// The terminal session table: one pseudo console, input queue, writer and reader thread per
// session id.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/host.h"
#include "platform/pty_api.h"
#include "platform/registry_api.h"
#include "pty/profiles.h"
#include "text/result.h"

namespace lumenor::pty {

inline constexpr std::size_t chunk_size = 8192;

// A reader stops reading while more output than high is unacknowledged and resumes once less
// than low is, so a program that prints without end blocks on its own output, as in any
// terminal, instead of flooding the UI.
struct FlowLimits {
  std::size_t high = 1 << 20;
  std::size_t low = 256 << 10;
};

struct SessionLimits {
  std::size_t max_sessions = 64;
  // A session whose client is gone ends when no client has touched it for this long, so a page
  // that crashed leaks nothing and one that reconnects keeps its terminals.
  std::chrono::milliseconds orphan_grace{30'000};
  // Input queued for a session and not yet taken by its program: a write that would pass it is
  // refused whole, so a program that does not read costs this much memory and no thread of ours.
  std::size_t input_limit = 1 << 20;
};

class Sessions {
 public:
  // On the machine's own pseudo consoles.
  Sessions(Host& host, RegistryApi& registry);
  Sessions(Host& host, std::unique_ptr<PtyApi> pty, RegistryApi& registry, FlowLimits limits = {},
           SessionLimits session_limits = {});
  // Kills every session and waits for every reader and writer thread to end.
  ~Sessions();
  Sessions(const Sessions&) = delete;
  Sessions& operator=(const Sessions&) = delete;

  Result spawn(const std::string& cmd, std::uint16_t cols, std::uint16_t rows,
               std::vector<std::string> args = {});
  // What a new tab offers on these consoles, found in the environment a spawn gets.
  std::vector<Profile> profiles(const Capture& capture);
  // Queues the bytes for the session's writer and answers at once.
  Result write(std::uint32_t id, std::string data);
  Result resize(std::uint32_t id, std::uint16_t cols, std::uint16_t rows);
  Result kill(std::uint32_t id);
  // The consumer has finished with this many more output bytes of the session.
  Result ack(std::uint32_t id, std::size_t bytes);

  // Kills every session, then waits up to `wait` for its threads to end; true when they have.
  bool kill_all(std::chrono::milliseconds wait);
  std::size_t live_readers();
  std::size_t live_writers();
  // The host's client has disconnected: the output it never acknowledged is forgotten, and the
  // sessions it touched last end after the grace period unless another client touches them.
  void client_gone(std::uint64_t client);

  struct Flow;
  struct Session;
  struct Threads;

 private:
  // Runs body on a detached thread counted in count until body returns; fails when no thread
  // could be made.
  template <class Body>
  Status start_thread(std::size_t Threads::*count, Body body);
  // The session, touched by the calling client.
  std::shared_ptr<Session> find(std::uint32_t id);
  // Called by its reader when the output has ended: the program is gone, so is the session.
  void ended(std::uint32_t id, const Session* which);
  void end_orphans(std::stop_token stop);

  Host& host_;
  std::unique_ptr<PtyApi> pty_;
  RegistryApi& registry_;
  const FlowLimits limits_;
  const SessionLimits session_limits_;
  std::atomic<std::uint32_t> next_id_{1};
  std::mutex table_mutex_;
  std::condition_variable_any orphans_changed_;
  std::uint64_t orphan_changes_ = 0;  // under table_mutex_
  std::map<std::uint32_t, std::shared_ptr<Session>> table_;
  std::shared_ptr<Threads> threads_;
  // Last: it reaches the table, so it stops first.
  std::once_flag reaper_started_;
  std::jthread orphan_reaper_;
};

}  // namespace lumenor::pty
