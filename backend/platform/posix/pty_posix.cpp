// Pseudo terminals: a pty pair per console, the program started as the leader of a new
// session with the pty as its controlling terminal.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/pty_api.h"

namespace lumenor {

namespace {

// How long the programs of a closed terminal have to end after its hangup.
constexpr std::chrono::milliseconds kHangupGrace{1000};

Error cause(const char* call, int error) {
  return {std::string(call) + ": " + std::generic_category().message(error), error};
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Readable once the console is closed: a reader blocked on a pty whose slave side some
// background program still holds open must end all the same, and so must a writer blocked on a
// program that does not read.
struct ClosedSignal {
  Fd read_end, write_end;
};

// The program's end, as a descriptor that polls readable once it has exited; none on a kernel
// without pidfd_open (then the end of the output is the end of the last program holding it).
Fd process_end([[maybe_unused]] pid_t pid) {
#ifdef SYS_pidfd_open
  return Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
  return Fd();
#endif
}

class PosixReader final : public PtyReader {
 public:
  PosixReader(Fd fd, std::shared_ptr<ClosedSignal> closed, Fd program_end)
      : fd_(std::move(fd)), closed_(std::move(closed)), program_end_(std::move(program_end)) {}
  std::ptrdiff_t read(char* buffer, std::size_t size) override {
    if (!on_batch_policy_) {
      on_batch_policy_ = true;
      prefer_fewer_wakeups();
    }
    for (;;) {
      pollfd fds[3] = {
          {fd_.get(), POLLIN, 0}, {closed_->read_end.get(), POLLIN, 0}, {program_end_.get(), POLLIN, 0}};
      if (::poll(fds, 3, -1) < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (fds[1].revents) return 0;
      if (fds[2].revents) return drain(buffer, size);
      const ssize_t n = ::read(fd_.get(), buffer, size);
      if (n >= 0) return n;
      if (errno == EINTR || errno == EAGAIN) continue;
      return errno == EIO ? 0 : -1;  // EIO: every program holding the terminal is gone
    }
  }

 private:
  // A program printing as fast as it can writes a line at a time; a reader that preempts it on
  // every write reads a few bytes each time, and every read is an event the page must take. The
  // batch policy keeps the reading thread's share of the processor but not its right to
  // preempt on waking, so a flood comes in far fewer, bigger reads; on an idle processor it
  // still runs at once (under load an echo may wait up to one time slice). Only the calling
  // thread, which owns this reader, changes, and only from the normal policy; a program started
  // from it would not inherit the change. A refusal leaves it as it was.
  static void prefer_fewer_wakeups() {
#ifdef SCHED_BATCH
    if (::sched_getscheduler(0) != SCHED_OTHER) return;
    const sched_param normal{};
    ::pthread_setschedparam(::pthread_self(), SCHED_BATCH | SCHED_RESET_ON_FORK, &normal);
#endif
  }

  // The program has exited: what it wrote is read, then the stream ends, even while a
  // background program still holds the terminal (and might write for ever).
  std::ptrdiff_t drain(char* buffer, std::size_t size) {
    if (drained_ < kDrainLimit) {
      const ssize_t n = ::read(fd_.get(), buffer, size);
      if (n > 0) {
        drained_ += static_cast<std::size_t>(n);
        return n;
      }
    }
    return 0;
  }
  static constexpr std::size_t kDrainLimit = 1 << 20;

  Fd fd_;
  std::shared_ptr<ClosedSignal> closed_;
  Fd program_end_;
  std::size_t drained_ = 0;
  bool on_batch_policy_ = false;
};

// Every live process whose session is sid (the terminal's program is its leader).
std::vector<pid_t> session_members(pid_t sid) {
  std::vector<pid_t> out;
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  while (const dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end) continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char text[512];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) continue;
    text[n] = 0;
    // pid (comm) state ppid pgrp session ...: comm may hold anything, so from its last ')'.
    const char* after = std::strrchr(text, ')');
    char state = 0;
    long ppid = 0, pgrp = 0, session = 0;
    if (after && std::sscanf(after + 1, " %c %ld %ld %ld", &state, &ppid, &pgrp, &session) == 4 &&
        session == sid && state != 'Z')
      out.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
  return out;
}

// The hangup of a closed terminal, to the whole session: SIGHUP (and SIGCONT, for the
// stopped) to every process in it at once, SIGKILL after the grace to those still there.
void hang_up(pid_t sid) {
  for (pid_t pid : session_members(sid)) {
    ::kill(pid, SIGHUP);
    ::kill(pid, SIGCONT);
  }
  auto finish = [sid] {
    const auto end = std::chrono::steady_clock::now() + kHangupGrace;
    while (!session_members(sid).empty() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (pid_t pid : session_members(sid)) ::kill(pid, SIGKILL);
  };
  try {
    std::thread(finish).detach();
  } catch (const std::system_error&) {
    for (pid_t pid : session_members(sid)) ::kill(pid, SIGKILL);  // no thread for the grace
  }
}

// The master is non-blocking, so a full terminal is waited for in poll, beside the signal.
class PosixWriter final : public PtyWriter {
 public:
  PosixWriter(Fd fd, std::shared_ptr<ClosedSignal> closed) : fd_(std::move(fd)), closed_(std::move(closed)) {}
  Status write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
      if (n >= 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return cause("write", errno);
      pollfd fds[2] = {{fd_.get(), POLLOUT, 0}, {closed_->read_end.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return cause("poll", errno);
      }
      if (fds[1].revents) return Error{"the console is closed"};
    }
    return {};
  }
  void flush() override {}  // nothing is buffered here

 private:
  Fd fd_;
  std::shared_ptr<ClosedSignal> closed_;
};

// Closes every descriptor from first up, except keep; async-signal-safe.
void close_range_from(int first, int keep) {
  if (keep > first && ::close_range(static_cast<unsigned>(first), static_cast<unsigned>(keep - 1), 0) != 0)
    for (int fd = first; fd < keep; ++fd) ::close(fd);
  const int from = keep >= first ? keep + 1 : first;
  if (::close_range(static_cast<unsigned>(from), ~0u, 0) != 0)
    for (long fd = from, last = ::sysconf(_SC_OPEN_MAX); fd < last; ++fd) ::close(static_cast<int>(fd));
}

// What a child reports through the status pipe when it cannot start the program.
struct ChildFailure {
  int step;  // 0: chdir, 1: execve
  int error;
};

class PosixConsole final : public PseudoConsole {
 public:
  PosixConsole(Fd master, Fd slave, std::shared_ptr<ClosedSignal> closed)
      : master_(std::move(master)), slave_(std::move(slave)), closed_(std::move(closed)) {}

  ~PosixConsole() override {
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(closed_->write_end.get(), &byte, 1);
    master_.reset();
    slave_.reset();
    if (child_ > 0) {
      kill();
      while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }

  Status spawn(const PtyLaunch& launch) override {
    // Everything the child needs is made before fork: after it, only async-signal-safe calls.
    std::vector<std::string> env_text;
    for (const EnvVar& v : launch.environment) env_text.push_back(v.name + "=" + v.value);
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = launch.program;
    std::vector<std::string> args = launch.args;
    std::vector<char*> argv{program.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const char* cwd = launch.cwd.c_str();
    const int slave = slave_.get();

    // Signals not at their default: a handler of ours would run in the child if one came before
    // exec, and an ignored one would stay ignored in the program. Found here, so the child resets
    // only those (in sanitized builds each call in the child can wait forever on a lock another
    // thread held at fork).
    std::vector<int> changed;
    for (int s = 1; s < NSIG; ++s)
      if (struct sigaction now{}; ::sigaction(s, nullptr, &now) == 0 && now.sa_handler != SIG_DFL)
        changed.push_back(s);

    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0) return cause("pipe2", errno);
    Fd status_read(status[0]), status_write(status[1]);
    const pid_t pid = ::fork();
    if (pid < 0) return cause("fork", errno);
    if (pid == 0) {
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      for (int s : changed) sigaction(s, &dfl, nullptr);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);  // the shell blocks SIGINT and SIGTERM on its threads
      ::setsid();
      ::ioctl(slave, TIOCSCTTY, 0);
      for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
      // Whatever another thread opened without close-on-exec (a socket, a pipe) stays with the
      // shell: only the terminal and the status pipe go on.
      close_range_from(3, status[1]);
      ChildFailure failure{0, 0};
      if (::chdir(cwd) == 0) {
        ::execve(argv[0], argv.data(), envp.data());
        failure.step = 1;
      }
      failure.error = errno;
      [[maybe_unused]] const ssize_t ignored = ::write(status[1], &failure, sizeof failure);
      ::_exit(127);
    }
    status_write.reset();
    ChildFailure failure{};
    ssize_t got;
    while ((got = ::read(status_read.get(), &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof failure)) {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      if (failure.step == 0) return cause(("chdir " + launch.cwd).c_str(), failure.error);
      return cause(("execve " + launch.program).c_str(), failure.error);
    }
    child_ = pid;
    slave_.reset();  // the program holds the terminal now; its end is the end of the output
    return {};
  }

  Made<PtyReader> clone_reader() override {
    Fd fd(::fcntl(master_.get(), F_DUPFD_CLOEXEC, 0));
    if (!fd) return cause("dup", errno);
    return std::make_unique<PosixReader>(std::move(fd), closed_, child_ > 0 ? process_end(child_) : Fd());
  }

  Made<PtyWriter> take_writer() override {
    Fd fd(::fcntl(master_.get(), F_DUPFD_CLOEXEC, 0));
    if (!fd) return cause("dup", errno);
    return std::make_unique<PosixWriter>(std::move(fd), closed_);
  }

  Status resize(std::uint16_t cols, std::uint16_t rows) override {
    winsize size{rows, cols, 0, 0};
    if (::ioctl(master_.get(), TIOCSWINSZ, &size) != 0)
      return Error{"failed to resize console to " + std::to_string(cols) + "x" + std::to_string(rows) + ": " +
                   std::generic_category().message(errno)};
    return {};
  }

  void kill() override {
    if (child_ <= 0 || std::exchange(hung_up_, true)) return;
    hang_up(child_);
    ::kill(child_, SIGKILL);  // the program itself at once: its session's leader, not its jobs
  }

 private:
  Fd master_, slave_;
  std::shared_ptr<ClosedSignal> closed_;
  pid_t child_ = -1;  // not reaped until the console is dropped, so the id cannot be reused
  bool hung_up_ = false;
};

class PosixPty final : public PtyApi {
 public:
  Made<PseudoConsole> open(std::uint16_t cols, std::uint16_t rows) override {
    Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master) return cause("posix_openpt", errno);
    // Shared by the reader's and the writer's copies; both wait in poll instead.
    if (::fcntl(master.get(), F_SETFL, ::fcntl(master.get(), F_GETFL) | O_NONBLOCK) != 0)
      return cause("fcntl", errno);
    if (::grantpt(master.get()) != 0) return cause("grantpt", errno);
    if (::unlockpt(master.get()) != 0) return cause("unlockpt", errno);
    std::array<char, 128> name{};
    if (const int e = ::ptsname_r(master.get(), name.data(), name.size())) return cause("ptsname_r", e);
    Fd slave(::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave) return cause(name.data(), errno);
    winsize size{rows, cols, 0, 0};
    if (::ioctl(master.get(), TIOCSWINSZ, &size) != 0) return cause("TIOCSWINSZ", errno);
    int signal[2];
    if (::pipe2(signal, O_CLOEXEC) != 0) return cause("pipe2", errno);
    auto closed = std::make_shared<ClosedSignal>(ClosedSignal{Fd(signal[0]), Fd(signal[1])});
    return std::make_unique<PosixConsole>(std::move(master), std::move(slave), std::move(closed));
  }

  Environment environment() override { return ProcessEnvironment().all(); }

  bool is_program(const std::string& path) override {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
  }

  PathRules rules() override { return PathRules::posix; }
};

}  // namespace

std::unique_ptr<PtyApi> make_system_pty() { return std::make_unique<PosixPty>(); }

}  // namespace lumenor
