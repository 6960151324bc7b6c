#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32_values.h"
#include "text/expected.h"

namespace lumenor {

struct ProcessEntry {
  win::Pid pid = 0;
  win::Pid parent = 0;
  std::string image;  // executable file name, e.g. "explorer.exe"
};

// The pid of a started process, or the operating system's error.
using SpawnResult = Expected<win::Pid>;
// The exit code of a finished process, or the operating system's error.
using RunResult = Expected<int>;

struct Captured {
  int exit_code = 0;
  std::string output;  // the standard output, raw bytes
  bool operator==(const Captured&) const = default;
};
// A finished process's exit code and standard output, or the operating system's error.
using CaptureResult = Expected<Captured>;

inline Error capture_timed_out(std::chrono::milliseconds timeout) {
  return {"still running after " + std::to_string(timeout.count()) + " ms: ended"};
}

class ProcessApi {
 public:
  virtual ~ProcessApi() = default;
  // Empty when the snapshot cannot be taken.
  virtual std::vector<ProcessEntry> snapshot() = 0;
  // Starts exe (searched on the path) with the argument list and keeps no handle.
  virtual SpawnResult spawn(const std::string& exe, const std::vector<std::string>& args,
                            std::uint32_t flags) = 0;
  // Starts exe and waits for it to finish.
  virtual RunResult run(const std::string& exe, const std::vector<std::string>& args,
                        std::uint32_t flags) = 0;
  // Starts exe, reads its standard output to the end and waits for it to finish; its standard
  // input and error output are the null device. Still running after timeout, it is ended with
  // every process it started, and the answer is capture_timed_out(timeout).
  virtual CaptureResult capture(const std::string& exe, const std::vector<std::string>& args,
                                std::uint32_t flags, std::chrono::milliseconds timeout) = 0;
  // Blocks until the process ends; false at once when it cannot be waited on (gone already,
  // or not to be opened).
  virtual bool wait_for_exit(win::Pid pid) = 0;
  // When the process started, in the platform's own unit; none when it has ended or cannot be
  // asked. With its pid it names one process, which a pid alone no longer does once reused.
  virtual std::optional<std::uint64_t> start_time(win::Pid pid) = 0;
  // Opens target with the program the system associates with it (a web address: the default
  // browser; a mailto address: the mail program). Whether target may be opened is the caller's.
  virtual Status open_document(const std::string& target) = 0;
  virtual win::Pid own_pid() = 0;
  // The full path of the running program; none when it cannot be determined.
  virtual std::optional<std::string> own_path() = 0;
  // The full path of a running process's program; none when it cannot be read.
  virtual std::optional<std::string> image_path(win::Pid pid) = 0;
};

}  // namespace lumenor
