#include <fcntl.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/fatal_hooks.h"
#include "platform/system.h"

extern char** environ;

namespace lumenor::sys {

std::vector<unsigned char> random_bytes(std::size_t n) {
  std::vector<unsigned char> bytes(n);
  // getrandom may return fewer bytes than asked, so the loop continues at the offset reached; n ==
  // 0 skips it and gives an empty vector.
  for (std::size_t got = 0; got < n;) {
    const ssize_t r = getrandom(bytes.data() + got, n - got, 0);
    if (r < 0) throw std::runtime_error("getrandom failed");
    got += static_cast<std::size_t>(r);
  }
  return bytes;
}

namespace {

std::terminate_handler previous_terminate = nullptr;

void on_terminate() {
  // The std::abort below raises SIGABRT and enters on_abort, which asks for the same action again,
  // hence the run-once helper in both.
  detail::run_fatal_action_once();
  if (previous_terminate) previous_terminate();
  std::abort();
}

void on_abort(int) {
  detail::run_fatal_action_once();
  // The default disposition must be back before the signal is raised again, or the process would
  // re-enter this handler instead of dying of SIGABRT.
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
}

bool spawn_detached(std::vector<std::string> argv) {
  std::vector<char*> raw;
  // The pointers refer into argv's own strings, so argv must stay unchanged until the spawn
  // returns; the list ends with the null that exec-style calls require.
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0) return false;
  // A finished child stays a zombie until its parent waits for it; this thread does that without
  // holding up the caller.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

}  // namespace

void install_fatal_hooks(std::function<void()> before) {
  detail::fatal_action() = std::move(before);
  // Once: a second set_terminate would find ours as the previous one and call itself.
  static const bool installed = [] {
    previous_terminate = std::set_terminate(on_terminate);
    std::signal(SIGABRT, on_abort);
    return true;
  }();
  (void)installed;
}

void open_browser(const std::string& url) {
  for (const char* browser : {"chromium", "google-chrome", "microsoft-edge"})
    if (spawn_detached({browser, "--app=" + url, "--start-fullscreen"})) return;
  spawn_detached({"xdg-open", url});
}

}  // namespace lumenor::sys

namespace lumenor::sys {

void on_interrupt(std::function<void()> handler) {
  // A launcher that closed our output: the write fails instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, handler = std::move(handler)] {
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) == 0) handler();
    }
  }).detach();
}

}  // namespace lumenor::sys

namespace lumenor::sys {

std::optional<std::string> installed_app_mode_browser() { return std::nullopt; }

bool escape_chord_held() { return false; }

std::optional<std::string> logon_session_id() {
  const pid_t session = getsid(0);
  if (session < 0) return std::nullopt;
  return std::to_string(session);
}

}  // namespace lumenor::sys
