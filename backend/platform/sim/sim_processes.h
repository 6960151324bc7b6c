#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/process_api.h"
#include "platform/sim/call_log.h"

namespace lumenor::sim {

struct ProcessCall {
  std::string fn;  // "spawn", "run", "capture" or "open"
  std::string exe;
  std::vector<std::string> args;
  std::uint32_t flags = 0;
  std::chrono::milliseconds timeout{0};  // a capture's
  bool operator==(const ProcessCall&) const = default;
};

// A scripted process table. Programs are known by image name (lower case); a handler decides
// what starting or running one does. "taskkill" with /IM works out of the box.
class SimProcesses final : public ProcessApi {
 public:
  using SpawnHandler = std::function<void(win::Pid pid, const std::vector<std::string>& args)>;
  using RunHandler = std::function<RunResult(const std::vector<std::string>& args)>;
  using CaptureHandler = std::function<CaptureResult(const std::vector<std::string>& args)>;

  explicit SimProcesses(win::Pid own_pid = 1000);

  win::Pid add(std::string image, win::Pid parent);
  void kill(win::Pid pid);
  void set_parent(win::Pid pid, win::Pid parent);
  bool running(const std::string& image) const;
  // Starting a program with no spawn handler adds its process and nothing else.
  void on_spawn(const std::string& image, SpawnHandler handler);
  void on_run(const std::string& image, RunHandler handler);
  // Capturing a program with no capture handler fails as a missing program does.
  void on_capture(const std::string& image, CaptureHandler handler);
  // A capture of it runs until its time-out ends it.
  void never_ends(const std::string& image);
  void set_own_path(std::optional<std::string> path);
  void fail_snapshot(bool fail);
  // From now on a program given by a path starts only when exists(path) says so.
  void require_file(std::function<bool(const std::string&)> exists);
  // Starting the program fails with this error (a program that needs elevation, say).
  void fail_spawn(const std::string& image, Error error);
  // The most recent calls, oldest first.
  std::vector<ProcessCall> calls() const;

  std::vector<ProcessEntry> snapshot() override;
  SpawnResult spawn(const std::string& exe, const std::vector<std::string>& args,
                    std::uint32_t flags) override;
  RunResult run(const std::string& exe, const std::vector<std::string>& args, std::uint32_t flags) override;
  CaptureResult capture(const std::string& exe, const std::vector<std::string>& args, std::uint32_t flags,
                        std::chrono::milliseconds timeout) override;
  bool wait_for_exit(win::Pid pid) override;
  std::optional<std::uint64_t> start_time(win::Pid pid) override;
  // Recorded as an "open" call with the target as its exe; nothing runs.
  Status open_document(const std::string& target) override;
  win::Pid own_pid() override { return own_pid_; }
  std::optional<std::string> own_path() override;
  // The path it was started by; the image name for one added or started by name.
  std::optional<std::string> image_path(win::Pid pid) override;
  void set_path(win::Pid pid, std::string path);

 private:
  RunResult taskkill(const std::vector<std::string>& args);

  mutable std::mutex mutex_;
  std::condition_variable ended_;
  win::Pid own_pid_;
  win::Pid next_pid_ = 2000;
  bool fail_snapshot_ = false;
  std::vector<ProcessEntry> processes_;
  std::map<win::Pid, std::uint64_t> started_;  // of the running processes
  std::uint64_t next_start_ = 1;
  std::map<win::Pid, std::string> paths_;
  std::map<std::string, SpawnHandler> spawn_handlers_;
  std::map<std::string, RunHandler> run_handlers_;
  std::map<std::string, CaptureHandler> capture_handlers_;
  std::set<std::string> never_ending_;
  std::optional<std::string> own_path_ = "C:\\Program Files\\Lumenor\\lumenor.exe";
  CallLog<ProcessCall> calls_;
  std::function<bool(const std::string&)> file_exists_;
  std::map<std::string, Error> spawn_failures_;
};

}  // namespace lumenor::sim
