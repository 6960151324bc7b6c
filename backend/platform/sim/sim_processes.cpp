/*
 * Plays the part of the system's process table, so programs can be started, ended and queried
 * without real ones. add and spawn put entries in processes_; kill and taskkill take them out and
 * wake wait_for_exit, which sleeps on ended_. What a program does comes from handlers filed under
 * its lower-cased image name, to be registered before the call that needs them. One mutex guards
 * the shared tables. spawn, run and capture copy their handler under it and call the copy after
 * letting it go, so a handler may call back into this object.
 */
#include "platform/sim/sim_processes.h"

#include <algorithm>

#include "text/text.h"

namespace lumenor::sim {

// The own process is in the table from the start, with parent 0 and start time 1. No lock is
// taken, as no other thread can know the object yet.
SimProcesses::SimProcesses(win::Pid own_pid) : own_pid_(own_pid) {
  processes_.push_back({own_pid, 0, "lumenor.exe"});
  started_[own_pid] = next_start_++;
}

win::Pid SimProcesses::add(std::string image, win::Pid parent) {
  std::lock_guard lock(mutex_);
  // Pids run 2000, 2004, 2008 and are not handed out again, so a pid kept after its process ended
  // cannot come to mean a later one. Start times are a counter, not a clock: they give the order
  // of starts and nothing more.
  const win::Pid pid = next_pid_;
  next_pid_ += 4;
  processes_.push_back({pid, parent, std::move(image)});
  started_[pid] = next_start_++;
  return pid;
}

void SimProcesses::kill(win::Pid pid) {
  {
    std::lock_guard lock(mutex_);
    std::erase_if(processes_, [pid](const ProcessEntry& p) { return p.pid == pid; });
    started_.erase(pid);
  }
  // Notified after the lock is freed, so a woken waiter can take it at once.
  ended_.notify_all();
}

bool SimProcesses::wait_for_exit(win::Pid pid) {
  std::unique_lock lock(mutex_);
  auto running = [&] {
    return std::any_of(processes_.begin(), processes_.end(),
                       [pid](const ProcessEntry& p) { return p.pid == pid; });
  };
  // False means there was nothing to wait for: the pid had ended or never existed. Past this line
  // the wait has no time-out and lasts until another thread removes the process with kill or
  // taskkill.
  if (!running()) return false;
  ended_.wait(lock, [&] { return !running(); });
  return true;
}

std::optional<std::uint64_t> SimProcesses::start_time(win::Pid pid) {
  std::lock_guard lock(mutex_);
  const auto it = started_.find(pid);
  // A process ended by taskkill keeps its entry here, not in the table.
  if (it == started_.end() || std::none_of(processes_.begin(), processes_.end(),
                                           [pid](const ProcessEntry& p) { return p.pid == pid; }))
    return std::nullopt;
  return it->second;
}

void SimProcesses::set_parent(win::Pid pid, win::Pid parent) {
  std::lock_guard lock(mutex_);
  // A pid that is not in the table changes nothing.
  for (auto& p : processes_)
    if (p.pid == pid) p.parent = parent;
}

bool SimProcesses::running(const std::string& image) const {
  std::lock_guard lock(mutex_);
  return std::any_of(processes_.begin(), processes_.end(),
                     [&](const ProcessEntry& p) { return text::iequals_ascii(p.image, image); });
}

void SimProcesses::on_spawn(const std::string& image, SpawnHandler handler) {
  std::lock_guard lock(mutex_);
  spawn_handlers_[text::to_lower_ascii(image)] = std::move(handler);
}

void SimProcesses::on_run(const std::string& image, RunHandler handler) {
  std::lock_guard lock(mutex_);
  run_handlers_[text::to_lower_ascii(image)] = std::move(handler);
}

void SimProcesses::on_capture(const std::string& image, CaptureHandler handler) {
  std::lock_guard lock(mutex_);
  capture_handlers_[text::to_lower_ascii(image)] = std::move(handler);
}

void SimProcesses::never_ends(const std::string& image) {
  std::lock_guard lock(mutex_);
  never_ending_.insert(text::to_lower_ascii(image));
}

void SimProcesses::set_own_path(std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  own_path_ = std::move(path);
}

std::optional<std::string> SimProcesses::own_path() {
  std::lock_guard lock(mutex_);
  return own_path_;
}

void SimProcesses::fail_snapshot(bool fail) {
  std::lock_guard lock(mutex_);
  fail_snapshot_ = fail;
}

std::vector<ProcessCall> SimProcesses::calls() const {
  std::lock_guard lock(mutex_);
  return calls_.recent();
}

std::vector<ProcessEntry> SimProcesses::snapshot() {
  std::lock_guard lock(mutex_);
  // A failed snapshot shows as an empty list; there is no separate error.
  if (fail_snapshot_) return {};
  return processes_;
}

void SimProcesses::require_file(std::function<bool(const std::string&)> exists) {
  std::lock_guard lock(mutex_);
  file_exists_ = std::move(exists);
}

void SimProcesses::fail_spawn(const std::string& image, Error error) {
  std::lock_guard lock(mutex_);
  // A second call for the same image replaces its error.
  spawn_failures_.insert_or_assign(text::to_lower_ascii(image), std::move(error));
}

SpawnResult SimProcesses::spawn(const std::string& exe, const std::vector<std::string>& args,
                                std::uint32_t flags) {
  const std::string image = text::file_name(exe);
  SpawnHandler handler;
  std::function<bool(const std::string&)> exists;
  {
    std::lock_guard lock(mutex_);
    // Recorded before any check, so calls also tells of starts that failed.
    calls_.add({"spawn", exe, args, flags});
    auto it = spawn_handlers_.find(text::to_lower_ascii(image));
    if (it != spawn_handlers_.end()) handler = it->second;
    exists = file_exists_;
    // A scripted failure comes before the file check and leaves no process behind.
    if (auto failure = spawn_failures_.find(text::to_lower_ascii(image)); failure != spawn_failures_.end())
      return failure->second;
  }
  // Only an exe with a slash in it is put to exists, as the whole path. A bare name such as
  // notepad.exe starts without that check.
  const bool is_path = exe.find_first_of("\\/") != std::string::npos;
  if (image.empty() || (is_path && exists && !exists(exe)))
    return Error{"The system cannot find the file specified. (os error 2)", 2};
  // add takes the mutex itself and the mutex is not recursive, so the lock above has to end first.
  const win::Pid pid = add(image, own_pid_);
  if (is_path) {
    std::lock_guard lock(mutex_);
    paths_[pid] = exe;
  }
  // Runs last, on the caller's thread, when the process and its path can already be looked up. The
  // handler may kill the pid; spawn returns it all the same.
  if (handler) handler(pid, args);
  return pid;
}

Status SimProcesses::open_document(const std::string& target) {
  std::lock_guard lock(mutex_);
  calls_.add({"open", target, {}, 0});
  return {};
}

RunResult SimProcesses::run(const std::string& exe, const std::vector<std::string>& args,
                            std::uint32_t flags) {
  const std::string image = text::to_lower_ascii(text::file_name(exe));
  RunHandler handler;
  {
    std::lock_guard lock(mutex_);
    calls_.add({"run", exe, args, flags});
    auto it = run_handlers_.find(image);
    if (it != run_handlers_.end()) handler = it->second;
  }
  // A handler registered for taskkill takes the place of the built-in one.
  if (handler) return handler(args);
  if (image == "taskkill" || image == "taskkill.exe") return taskkill(args);
  return Error{"The system cannot find the file specified. (os error 2)", 2};
}

CaptureResult SimProcesses::capture(const std::string& exe, const std::vector<std::string>& args,
                                    std::uint32_t flags, std::chrono::milliseconds timeout) {
  const std::string image = text::to_lower_ascii(text::file_name(exe));
  CaptureHandler handler;
  {
    std::lock_guard lock(mutex_);
    calls_.add({"capture", exe, args, flags, timeout});
    // Looked up before the handlers, so never_ends wins over on_capture for the same image.
    if (never_ending_.contains(image)) return capture_timed_out(timeout);
    auto it = capture_handlers_.find(image);
    if (it != capture_handlers_.end()) handler = it->second;
  }
  if (handler) return handler(args);
  return Error{"The system cannot find the file specified. (os error 2)", 2};
}

// Ends every process named after an /IM; 128 when none of them ran.
RunResult SimProcesses::taskkill(const std::vector<std::string>& args) {
  std::vector<std::string> names;
  // Stops one short so that args[i + 1] exists; a last /IM with no name after it is ignored. From
  // /F /IM a.exe /IM b.exe the names are a.exe and b.exe, and one call ends both.
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (text::iequals_ascii(args[i], "/IM")) names.push_back(args[i + 1]);
  if (names.empty()) return 1;
  std::size_t killed = 0;
  {
    std::lock_guard lock(mutex_);
    killed = std::erase_if(processes_, [&](const ProcessEntry& p) {
      return std::any_of(names.begin(), names.end(),
                         [&](const std::string& n) { return text::iequals_ascii(p.image, n); });
    });
  }
  ended_.notify_all();
  return killed > 0 ? 0 : 128;
}

std::optional<std::string> SimProcesses::image_path(win::Pid pid) {
  std::lock_guard lock(mutex_);
  const auto p = std::find_if(processes_.begin(), processes_.end(),
                              [pid](const ProcessEntry& e) { return e.pid == pid; });
  // The table is asked first because paths_ keeps its entry after a process has ended.
  if (p == processes_.end()) return std::nullopt;
  if (auto path = paths_.find(pid); path != paths_.end()) return path->second;
  return p->image;
}

void SimProcesses::set_path(win::Pid pid, std::string path) {
  std::lock_guard lock(mutex_);
  paths_[pid] = std::move(path);
}

}  // namespace lumenor::sim
