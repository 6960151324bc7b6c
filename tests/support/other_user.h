#pragma once
// Another local user of the machine, for the checks of what such a user can reach. Needs root
// (to become nobody); callers skip without it.
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace lumenor::test {

inline constexpr uid_t kNobody = 65534;

inline bool can_become_another_user() { return geteuid() == 0; }

// Runs fn in a child process as nobody and answers its exit code; -1 when it was killed or
// did not end before the deadline. Call before the test starts threads of its own.
inline int run_as_nobody(const std::function<int()>& fn,
                         std::chrono::seconds deadline = std::chrono::seconds(10)) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(120);
    _exit(fn());
  }
  const auto end = std::chrono::steady_clock::now() + deadline;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace lumenor::test
