#pragma once
#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace lumenor::test {

// Alive and not a zombie (a terminal's program is no child of ours, so it cannot be waited on).
bool process_alive(pid_t pid);

// A real child process with its standard output (and, when asked, its error output) on a pipe.
// stderr_fd: where the error output goes instead (the caller keeps and closes its own copy).
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               bool with_stderr = false, int stderr_fd = -1);
  ~ChildProcess();  // kills the child if it still runs
  // Each throws when the child has not done it within limit.
  std::string read_line();  // empty at end of output
  int wait();               // exit status (or 128 + signal)
  static constexpr std::chrono::milliseconds limit{30'000};
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool reaped_ = false;
};

}  // namespace lumenor::test
