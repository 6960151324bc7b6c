/*
 * Starts a program by fork and execv with its output on a pipe, then reads that pipe line by line
 * and collects the exit status. Reading and waiting each poll against a fixed deadline, so a stuck
 * child becomes an exception. The destructor kills and reaps a child that wait() has not reaped.
 */
#include "support/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace lumenor::test {

bool process_alive(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), {});
  // The program name stands in parentheses and may hold some itself, so the last one counts: in
  // "12 (a) b) S 1" the state S is two characters past it. A missing process reads as empty text
  // and is not alive.
  const auto close = stat.rfind(')');
  return close != std::string::npos && stat.at(close + 2) != 'Z';
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& env, bool with_stderr, int stderr_fd) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    dup2(fds[1], 1);
    if (with_stderr) dup2(fds[1], 2);
    // Comes after the with_stderr copy, so stderr_fd wins when both are given.
    if (stderr_fd >= 0) dup2(stderr_fd, 2);
    close(fds[0]);
    close(fds[1]);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> raw;
    for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(127);
  }
  // With the parent's write end left open, read() would never see the end of output.
  close(fds[1]);
  out_ = fds[0];
}

ChildProcess::~ChildProcess() {
  if (!reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(out_);
}

std::string ChildProcess::read_line() {
  std::string line;
  const auto end = std::chrono::steady_clock::now() + limit;
  for (char c = 0;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd ready{out_, POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) == 0)
      throw std::runtime_error("no whole line from the child within " + std::to_string(limit.count()) +
                               " ms; so far: " + line);
    // One byte at a time, so the following lines stay in the pipe for the next call.
    if (read(out_, &c, 1) != 1 || c == '\n') return line;
    line += c;
  }
}

int ChildProcess::wait() {
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + limit;
  // The pause doubles from 100 microseconds up to 10 ms.
  for (auto pause = std::chrono::microseconds(100); waitpid(pid_, &status, WNOHANG) == 0;
       pause = std::min(pause * 2, std::chrono::microseconds(10'000))) {
    if (std::chrono::steady_clock::now() > end)
      throw std::runtime_error("the child did not end within " + std::to_string(limit.count()) + " ms");
    std::this_thread::sleep_for(pause);
  }
  reaped_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace lumenor::test
