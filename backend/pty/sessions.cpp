#include "pty/sessions.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/events.h"
#include "pty/input_queue.h"
#include "pty/launch.h"

namespace lumenor::pty {

// Output bytes emitted but not yet acknowledged, shared by a session and its reader.
struct Sessions::Flow {
  explicit Flow(FlowLimits l) : limits(l) {}

  // Called by the reader after each chunk; blocks while the consumer is too far behind.
  void sent(std::size_t bytes) {
    std::unique_lock lock(mutex);
    if (orphaned) return;  // no one will acknowledge what no one received
    unacked += bytes;
    if (unacked > limits.high) resumed.wait(lock, [&] { return closed || unacked < limits.low; });
  }
  void acked(std::size_t bytes) {
    std::lock_guard lock(mutex);
    unacked -= std::min(bytes, unacked);
    if (unacked < limits.low) resumed.notify_all();
  }
  // The consumer is gone: what it did not acknowledge never will be.
  void forget() {
    std::lock_guard lock(mutex);
    orphaned = true;
    unacked = 0;
    resumed.notify_all();
  }
  void adopt() {
    std::lock_guard lock(mutex);
    orphaned = false;
  }
  // A killed session's reader reads on to the end, so closing the console never waits on it.
  void close() {
    std::lock_guard lock(mutex);
    closed = true;
    resumed.notify_all();
  }

  const FlowLimits limits;
  std::mutex mutex;
  std::condition_variable resumed;
  std::size_t unacked = 0;
  bool closed = false;
  bool orphaned = false;
};

struct Sessions::Session {
  // Dropping it closes the console, which also fails a write its writer is blocked in.
  std::unique_ptr<PseudoConsole> console;
  std::shared_ptr<InputQueue> input;
  std::shared_ptr<Flow> flow;
  // Under the table's lock: the client that touched it last, and since when that one is gone.
  std::uint64_t owner = 0;
  std::optional<std::chrono::steady_clock::time_point> orphaned_since;
};

// The reader and writer threads still running; they outlive the table only as long as it
// waits for them.
struct Sessions::Threads {
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t readers = 0;
  std::size_t writers = 0;
};

namespace {

// Ends the program and drops its unwritten input; the console closes when the last reference
// goes, which releases a writer blocked on a program that does not read.
void end(Sessions::Session& session) {
  session.flow->close();
  session.input->close();
  session.console->kill();
}

template <class... Args>
void send(Host& host, Args&&... args) {
  try {
    emit(host, std::forward<Args>(args)...);
  } catch (...) {
    // An event that cannot be sent is lost; the terminal carries on.
  }
}

void read_until_end(std::uint32_t id, PtyReader& reader, Host& host, Sessions::Flow& flow) {
  std::array<char, chunk_size> buffer;
  for (;;) {
    const std::ptrdiff_t n = reader.read(buffer.data(), buffer.size());
    if (n <= 0) break;
    send(host, event::pty_data, PtyData{id, std::string_view(buffer.data(), static_cast<std::size_t>(n))});
    flow.sent(static_cast<std::size_t>(n));
  }
  send(host, event::pty_exit, id);
}

}  // namespace

Sessions::Sessions(Host& host, RegistryApi& registry) : Sessions(host, make_system_pty(), registry) {}

Sessions::Sessions(Host& host, std::unique_ptr<PtyApi> pty, RegistryApi& registry, FlowLimits limits,
                   SessionLimits session_limits)
    : host_(host),
      pty_(std::move(pty)),
      registry_(registry),
      limits_(limits),
      session_limits_(session_limits),
      threads_(std::make_shared<Threads>()) {}

Sessions::~Sessions() { kill_all(std::chrono::milliseconds::max()); }

template <class Body>
Status Sessions::start_thread(std::size_t Threads::*count, Body body) {
  {
    std::lock_guard lock(threads_->mutex);
    ++(*threads_.*count);
  }
  try {
    std::thread([body = std::move(body), count, threads = threads_]() mutable {
      body();
      std::lock_guard lock(threads->mutex);
      --(*threads.*count);
      threads->ended.notify_all();
    }).detach();
    return {};
  } catch (const std::system_error& e) {
    std::lock_guard lock(threads_->mutex);
    --(*threads_.*count);
    return Error{e.what(), e.code().value()};
  }
}

std::vector<Profile> Sessions::profiles(const Capture& capture) {
  return list_profiles(
      launch_environment(*pty_, registry_), pty_->rules(),
      [this](const std::string& p) { return pty_->is_program(p); }, capture);
}

Result Sessions::spawn(const std::string& cmd, std::uint16_t cols, std::uint16_t rows,
                       std::vector<std::string> args) {
  const std::string too_many =
      "too many terminal sessions (limit " + std::to_string(session_limits_.max_sessions) + ")";
  {
    std::lock_guard lock(table_mutex_);
    if (table_.size() >= session_limits_.max_sessions) return Error{too_many};
  }
  Made<PseudoConsole> opened = pty_->open(cols, rows);
  if (!opened) return Error{"openpty: " + opened.error().message};
  auto session = std::make_shared<Session>();
  session->console = std::move(*opened);
  if (const Status started = session->console->spawn(plan_launch(cmd, *pty_, registry_, std::move(args)));
      !started.ok())
    return Error{"spawn: " + started.error().message};
  // Past this point a failure also ends the program just started.
  auto failed = [&](std::string text) {
    session->console->kill();
    return Error{std::move(text)};
  };
  Made<PtyReader> reader = session->console->clone_reader();
  if (!reader) return failed("clone_reader: " + reader.error().message);
  Made<PtyWriter> writer = session->console->take_writer();
  if (!writer) return failed("take_writer: " + writer.error().message);
  session->input = std::make_shared<InputQueue>(session_limits_.input_limit);
  session->flow = std::make_shared<Flow>(limits_);

  session->owner = host_.current_client();
  const std::uint32_t id = next_id_.fetch_add(1);
  {
    std::lock_guard lock(table_mutex_);
    // Checked again: other spawns may have filled the table meanwhile.
    if (table_.size() >= session_limits_.max_sessions) return failed(too_many);
    table_.emplace(id, session);
  }
  // The writer holds its queue, never the session: a kill must be able to close the console
  // under a write blocked on a program that does not read.
  if (const Status writing = start_thread(&Threads::writers,
                                          [writer = std::move(*writer), input = session->input]() mutable {
                                            input->drain(*writer);
                                            writer.reset();
                                          });
      !writing.ok()) {
    kill(id);
    return Error{"spawn: no thread to write to the console: " + writing.error().message};
  }
  if (const Status reading =
          start_thread(&Threads::readers,
                       [this, id, reader = std::move(*reader), &host = host_, flow = session->flow,
                        which = session.get()]() mutable {
                         read_until_end(id, *reader, host, *flow);
                         reader.reset();
                         ended(id, which);  // before the count goes down: the destructor waits for it
                       });
      !reading.ok()) {
    kill(id);
    return Error{"spawn: no thread to read the console: " + reading.error().message};
  }
  return Result::success(id);
}

std::shared_ptr<Sessions::Session> Sessions::find(std::uint32_t id) {
  const std::uint64_t client = host_.current_client();
  std::shared_ptr<Session> session;
  bool was_orphaned = false;
  {
    std::lock_guard lock(table_mutex_);
    auto it = table_.find(id);
    if (it == table_.end()) return nullptr;
    session = it->second;
    session->owner = client;
    was_orphaned = session->orphaned_since.has_value();
    session->orphaned_since.reset();
  }
  if (was_orphaned) session->flow->adopt();
  return session;
}

void Sessions::ended(std::uint32_t id, const Session* which) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(table_mutex_);
    auto it = table_.find(id);
    if (it == table_.end() || it->second.get() != which) return;  // killed already
    session = std::move(it->second);
    table_.erase(it);
  }
  end(*session);  // the program is reaped as its console closes, here
}

void Sessions::client_gone(std::uint64_t client) {
  // Only hosts with clients that come and go need it.
  std::call_once(reaper_started_, [this] {
    orphan_reaper_ = std::jthread([this](std::stop_token stop) { end_orphans(stop); });
  });
  std::vector<std::shared_ptr<Flow>> flows;
  {
    std::lock_guard lock(table_mutex_);
    const auto now = std::chrono::steady_clock::now();
    for (auto& [id, session] : table_)
      if (session->owner == client && !session->orphaned_since) {
        session->orphaned_since = now;
        flows.push_back(session->flow);
      }
    ++orphan_changes_;
  }
  orphans_changed_.notify_all();
  for (auto& flow : flows) flow->forget();
}

void Sessions::end_orphans(std::stop_token stop) {
  std::unique_lock lock(table_mutex_);
  while (!stop.stop_requested()) {
    const auto now = std::chrono::steady_clock::now();
    auto next = std::chrono::steady_clock::time_point::max();
    std::vector<std::shared_ptr<Session>> due;
    for (auto it = table_.begin(); it != table_.end();) {
      const auto& since = it->second->orphaned_since;
      if (since && *since + session_limits_.orphan_grace <= now) {
        due.push_back(std::move(it->second));
        it = table_.erase(it);
        continue;
      }
      if (since) next = std::min(next, *since + session_limits_.orphan_grace);
      ++it;
    }
    if (!due.empty()) {
      lock.unlock();
      for (auto& session : due) end(*session);
      due.clear();  // consoles close outside the lock
      lock.lock();
      continue;
    }
    const std::uint64_t seen = orphan_changes_;
    const auto changed = [&] { return orphan_changes_ != seen; };
    if (next == std::chrono::steady_clock::time_point::max())
      orphans_changed_.wait(lock, stop, changed);
    else
      orphans_changed_.wait_until(lock, stop, next, changed);
  }
}

Result Sessions::write(std::uint32_t id, std::string data) {
  const auto session = find(id);
  if (!session) return Error{"no pty session " + std::to_string(id)};
  if (const Status queued = session->input->push(std::move(data)); !queued.ok())
    return Error{"write: " + queued.error().message};
  return Result::success();
}

Result Sessions::resize(std::uint32_t id, std::uint16_t cols, std::uint16_t rows) {
  const auto session = find(id);
  if (!session) return Error{"no pty session " + std::to_string(id)};
  if (const Status resized = session->console->resize(cols, rows); !resized.ok())
    return Error{"resize: " + resized.error().message};
  return Result::success();
}

Result Sessions::kill(std::uint32_t id) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(table_mutex_);
    auto it = table_.find(id);
    if (it == table_.end()) return Result::success();
    session = std::move(it->second);
    table_.erase(it);
  }
  end(*session);
  return Result::success();  // dropping the last reference closes the console
}

Result Sessions::ack(std::uint32_t id, std::size_t bytes) {
  // Acks race with kills by nature, so an unknown id is not an error.
  if (const auto session = find(id)) session->flow->acked(bytes);
  return Result::success();
}

bool Sessions::kill_all(std::chrono::milliseconds wait) {
  std::vector<std::uint32_t> ids;
  {
    std::lock_guard lock(table_mutex_);
    for (const auto& [id, _] : table_) ids.push_back(id);
  }
  for (std::uint32_t id : ids) kill(id);
  std::unique_lock lock(threads_->mutex);
  auto none_left = [&] { return threads_->readers == 0 && threads_->writers == 0; };
  if (wait == std::chrono::milliseconds::max()) {
    threads_->ended.wait(lock, none_left);
    return true;
  }
  return threads_->ended.wait_for(lock, wait, none_left);
}

std::size_t Sessions::live_readers() {
  std::lock_guard lock(threads_->mutex);
  return threads_->readers;
}

std::size_t Sessions::live_writers() {
  std::lock_guard lock(threads_->mutex);
  return threads_->writers;
}

}  // namespace lumenor::pty
