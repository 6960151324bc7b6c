// Process entry: parses the options, builds the seams of the chosen platform, then runs the
// start-up, the main loop and the shut-down in their fixed order.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/command_table.h"
#include "app/lifecycle.h"
#include "app/platforms.h"
#include "app/rescue_start.h"
#include "app/start_guard.h"
#include "app/ui_host.h"
#include "host/bridge/bridge_host.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "platform/system.h"
#include "registration/explorer.h"
#include "registration/registration.h"
#include "registration/startup_programs.h"

#include "app/log_file.h"

#include <spdlog/cfg/helpers.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace {

struct Options {
  std::string platform = lumenor::default_platform_name();
  std::uint16_t port = 0;
  std::string token_file;
  std::string sim_dialog_answer;
  std::string sim_world;
  bool open_browser = true;
  std::optional<lumenor::win::Pid> watchdog;
};

[[noreturn]] void usage(const std::string& problem) {
  std::cerr << "lumenor: " << problem << "\n"
            << "usage: lumenor [--platform sim|win32] [--port N] [--token-file PATH] [--no-browser]\n"
            << "               [--sim-dialog-answer FILE] [--sim-world FILE] [--version]\n"
            << "               [--watchdog PID]\n";
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--platform") {
      o.platform = value();
    } else if (arg == "--port") {
      const std::string v = value();
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), o.port);
      if (ec != std::errc() || end != v.data() + v.size()) usage("bad port " + v);
    } else if (arg == "--token-file") {
      o.token_file = value();
    } else if (arg == "--sim-dialog-answer") {
      o.sim_dialog_answer = value();
    } else if (arg == "--sim-world") {
      o.sim_world = value();
    } else if (arg == "--version") {
      std::cout << "Lumenor " LUMENOR_VERSION "\n";
      std::exit(0);
    } else if (arg == lumenor::kWatchdogOption) {
      const std::string v = value();
      lumenor::win::Pid pid = 0;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), pid);
      if (ec != std::errc() || end != v.data() + v.size()) usage("bad pid " + v);
      o.watchdog = pid;
    } else if (arg == "--no-browser") {
      o.open_browser = false;
    } else {
      usage("unknown option " + arg);
    }
  }
  return o;
}

// A Windows GUI program has no console to read: there the log goes to a few rotating files
// under the user's local app data as well, the watchdog's to files of its own (one process
// holding another's file would keep it from rotating). Lines reach the disk within a second
// and at once from warnings on, so a killed shell leaves what it said.
void install_logger(lumenor::EnvironmentApi& env, bool watchdog) {
  std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::stderr_color_sink_mt>()};
#ifdef _WIN32
  if (const auto state = lumenor::paths::state_folder(env))
    sinks.push_back(std::make_shared<lumenor::LogFileSink>(
        *state / "logs" / (watchdog ? "watchdog.log" : "lumenor.log"), 2 * 1024 * 1024, 3));
#else
  (void)watchdog;
#endif
  spdlog::set_default_logger(lumenor::make_logger("lumenor", std::move(sinks)));
  spdlog::flush_every(std::chrono::seconds(1));
  if (const auto levels = env.variable("SPDLOG_LEVEL")) spdlog::cfg::helpers::load_levels(*levels);
}

// Whoever asked for the token waits for this file: a folder not made yet is made.
void write_token_file(const std::filesystem::path& file, const std::string& token) {
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  if (const lumenor::Status written = lumenor::files::replace_file(file, token, true); !written.ok())
    spdlog::error("the token file {} cannot be written: {}", file.string(), written.error().message);
}

// Where the starts as the logon shell are noted; none when this is not a logon start.
std::optional<std::filesystem::path> logon_start_notes(lumenor::Platform& platform) {
  if (!lumenor::registration::started_at_logon(platform.processes, platform.registry)) return std::nullopt;
  const auto state = lumenor::paths::state_folder(platform.environment);
  if (!state) return std::nullopt;
  return *state / "starts";
}

// Ctrl+C, SIGTERM and SIGHUP end the run through the shut-down path; one that comes before the host
// is up is kept until it is.
class Interrupts {
 public:
  Interrupts() {
    lumenor::sys::on_interrupt([this] {
      std::lock_guard lock(mutex_);
      if (handler_)
        handler_();
      else
        pending_ = true;
    });
  }
  void deliver_to(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
    if (std::exchange(pending_, false)) handler_();
  }

 private:
  std::mutex mutex_;
  std::function<void()> handler_;
  bool pending_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace lumenor;
#ifdef __GLIBC__
  // glibc raises this threshold to the size of the last big buffer freed (a 16 MiB message, a
  // file's text), then serves such buffers from each thread's arena, which keeps what is freed:
  // 135 MB stayed after one client wrote a 16 MiB file. A fixed one maps each big buffer alone
  // and gives it back when it is freed.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
  const Options options = parse(argc, argv);
  // First, before any thread starts: a thread started earlier would take SIGTERM and die by it.
  Interrupts interrupts;

  // The log is the process's whichever desktop the shell drives; the platforms start from it too.
  ProcessEnvironment process_environment;
  install_logger(process_environment, options.watchdog.has_value());
#ifdef __GLIBC__
  // glibc gives each of up to 8 arenas per core to the threads that come (64 workers here), and
  // an arena keeps what is freed in it: under a long load most of the memory the process holds
  // is such free space. Two arenas serve the workers as well; MALLOC_ARENA_MAX still decides.
  if (!process_environment.variable("MALLOC_ARENA_MAX")) mallopt(M_ARENA_MAX, 2);
#endif

  auto made =
      make_platform(options.platform, {options.sim_dialog_answer, options.sim_world}, process_environment);
  if (!made) usage(made.error().message);
  const std::unique_ptr<Platforms> seams = std::move(*made);
  Platform platform = seams->platform();
  // Only real windows outlive the process: the sim desktop ends with it.
  const bool real_windows = options.platform == "win32";
  const persistence::DataDir data_dir = paths::data_dir(platform.environment);
  if (options.watchdog) return data_dir ? run_watchdog(platform, *options.watchdog, *data_dir) : 0;
  // A Shell value set aside for an Explorer started earlier: that Explorer is long up.
  put_back_shell_value(platform.registry);
  if (real_windows && data_dir && recover_left_windows(platform, *data_dir) > 0)
    spdlog::warn("windows left by a shell that did not end cleanly were given back");
  if (sys::escape_chord_held()) {
    spdlog::warn("Ctrl+Shift held at start: Explorer starts instead of the shell");
    start_explorer(platform.processes, platform.registry);
    settle_shell_value(platform);
    return 0;
  }
  const auto starts = logon_start_notes(platform);
  if (starts && record_start(*starts, platform.clock) == StartDecision::hand_to_explorer) {
    spdlog::error("the logon shell died {} times within {} minutes of starting: Explorer starts instead",
                  kDeathsBeforeHandOver, kDeathWindow.count());
    start_explorer(platform.processes, platform.registry);
    settle_shell_value(platform);
    return 0;
  }
  install_fatal_error_handler(platform.processes, platform.registry, platform.tray);

  const std::string token = sys::random_hex(32);
  bridge::BridgeHost::Options host_options{
      options.port, token, seams->open_main_window(),
      [&seams](const DialogOptions& o) { return seams->open_dialog(o); }};
  host_options.loop = seams->main_loop();
  host_options.never_waits = never_waits;
  host_options.answers_inline = answers_inline;
  // Before Explorer ends: a shell that cannot listen must leave the desktop as it found it.
  std::unique_ptr<bridge::BridgeHost> bound;
  try {
    bound = std::make_unique<bridge::BridgeHost>(std::move(host_options));
  } catch (const std::exception& e) {
    std::cerr << "lumenor: cannot listen on 127.0.0.1:" << options.port << ": " << e.what() << "\n";
    return 1;
  }
  bridge::BridgeHost& host = *bound;
  // Before Explorer ends, so no program's icon is lost in between.
  if (platform.tray && !platform.tray->open())
    spdlog::warn("the notification area's window could not be made");
  end_explorer_for_startup(platform);
  Shell shell(platform, host, data_dir);
  give_back_on_fatal_error(shell);
  bool watchdog = false;
  if (real_windows && data_dir) {
    const win::Pid self = platform.processes.own_pid();
    shell.journal.open(journal_file(*data_dir, self, platform.processes.start_time(self)), self);
    watchdog = start_watchdog(platform.processes);
    if (!watchdog)
      spdlog::warn("the watchdog did not start: an unclean end leaves the windows to the next start");
  }
  seams->on_main_window_resized([&shell] { on_window_event(shell, WindowEvent::resized); });
  seams->on_display_changed([&shell] { on_window_event(shell, WindowEvent::display_changed); });
  interrupts.deliver_to([&host] { host.request_exit(0); });
  std::optional<std::filesystem::path> launch_page;  // where the browser was sent, if it was
  std::once_flag ended;
  std::error_code ignored;
  auto end = [&] {
    std::call_once(ended, [&] {
      host.stop();
      if (launch_page) std::filesystem::remove(*launch_page, ignored);
      shut_down(shell);
      if (starts) record_clean_exit(*starts);
    });
  };
  // Windows ends the process right after the session ends: the windows go back first.
  seams->on_session_end([&] {
    end();
    host.request_exit(0);
  });

  // Requests wait in the port's backlog until serve(): none is handled before the setup step.
  if (options.open_browser) {
    const ShownUi shown = show_ui(*seams, host.url(), shell.journal);
    if (shown.main_window) host.set_main_window(*shown.main_window);
    launch_page = shown.launch_page;
    if (shown.host == UiHost::system_browser) {
      shell.slots_unplaceable = true;
      spdlog::warn(
          "the UI is in the system browser, whose page does not start at a known place on the screen: "
          "hosted windows are shown where they stand, not placed on their slots");
    }
  }
  setup(shell);
  // A web view that ended and could not be made again would leave a black screen.
  seams->on_ui_lost([&] {
    spdlog::warn("the web view is gone for good: the UI moves to a browser");
    const ShownUi shown = show_ui_in_a_browser(*seams, host.url(), shell.journal);
    if (shown.main_window) host.set_main_window(*shown.main_window);
    launch_page = shown.launch_page;
    shell.slots_unplaceable = shown.host == UiHost::system_browser;
    replace_main_window(shell, shown.main_window);
  });
  host.on_client_gone([&shell](std::uint64_t client) { shell.ptys.client_gone(client); });
  host.serve([&shell](std::string_view name, const Json& args) { return dispatch(shell, name, args); });
  // Last of the start-up, after the tray host and the setup step, so their tray icons arrive;
  // on a thread of its own, so the UI never waits for them.
  std::jthread logon_duties;
  if (starts) logon_duties = registration::start_logon_duties(platform, sys::logon_session_id());
  if (!options.token_file.empty()) write_token_file(options.token_file, token);
  std::cout << "LUMENOR_UI=" << host.url() << std::endl;

  const int code = host.run();
  end();
  // The watchdog outlives the process and puts it back; without one this process waits.
  if (!watchdog) settle_shell_value(platform);
  std::cout.flush();
  // Commands may still be waiting for windows on worker threads; like the end of a GUI
  // process, exit takes them along instead of waiting for them.
  std::_Exit(code);
}
