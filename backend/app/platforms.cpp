#include "app/platforms.h"

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/paths.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_environment.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_processes.h"
#include "platform/sim/sim_registry.h"
#include "platform/sim/sim_system.h"
#include "platform/sim/sim_system_world.h"
#include "platform/sim/sim_tray.h"
#include "platform/sim/sim_world.h"
#include "tray/sim_world.h"
#ifdef _WIN32
#include "platform/win32/main_window.h"
#include "platform/win32/registry_win32.h"
#include "platform/win32/shell_links_win32.h"
#include "platform/win32/system_controls_win32.h"
#include "platform/win32/webview2.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_keyboard.h"
#include "platform/win32/win32_processes.h"
#include "platform/win32/win32_tray.h"
#include "platform/win32/win32_windows.h"
#endif

namespace lumenor {

namespace {

// Runs tasks at their time on a thread of its own, for the delays of a sim world.
class Timers {
 public:
  void after(std::chrono::milliseconds delay, std::function<void()> task) {
    std::lock_guard lock(mutex_);
    // A multimap keeps tasks due at the same instant side by side, and they run in the order they
    // were added.
    due_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
    // The thread may be asleep until a later task's time, so it has to look again at which one is
    // first.
    changed_.notify_all();
  }

 private:
  void run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      // With nothing due there is no time to wait for; this sleeps until a task is added or a stop
      // is requested.
      if (due_.empty()) {
        changed_.wait(lock, stop, [this] { return !due_.empty(); });
        continue;
      }
      // A copy, not a reference: the wait below releases the lock, and the map may change
      // meanwhile.
      const auto first = due_.begin()->first;
      // True when an earlier task came in: asleep until 500 ms, a task for 100 ms ends the wait
      // and the loop starts over with that one.
      if (changed_.wait_until(lock, stop, first, [&] { return due_.begin()->first < first; })) continue;
      // The wait also ends on a stop request, before the time has come; tasks still queued are
      // then dropped without running.
      if (stop.stop_requested() || std::chrono::steady_clock::now() < first) continue;
      // Taken out of the map before the lock is released, so that tasks added meanwhile cannot
      // disturb the erase.
      auto task = std::move(due_.begin()->second);
      due_.erase(due_.begin());
      // The task runs unlocked, so it may itself call after() without a deadlock, and other
      // threads can add tasks while it runs. A slow task delays the ones behind it.
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> due_;
  // Declared last, so that the mutex, the condition and the map exist before the thread uses them.
  // On destruction it goes first: jthread requests the stop and joins, waiting for a task in
  // progress.
  std::jthread thread_{[this](std::stop_token stop) { run(stop); }};
};

// A simulated desktop in real time, with an Explorer to end and a main window 1280 x 800. Its
// environment starts as the process's, since its files and terminals are the machine's own;
// the world's variables are set on top.
class SimPlatforms final : public Platforms {
 public:
  SimPlatforms(std::string dialog_answer_file, ProcessEnvironment& process)
      : dialog_answer_file_(std::move(dialog_answer_file)), environment_(process.all()) {
    processes_.add("explorer.exe", 4);
    sim::open_by_spawning(links_, processes_);
  }
  // The scripted world of the file, when one is named.
  Status load_world(const std::string& file) {
    if (file.empty()) return {};
    sim::WorldSeams seams{desktop_, processes_, files_, environment_,
                          [this](std::chrono::milliseconds d, std::function<void()> task) {
                            timers_.after(d, std::move(task));
                          }};
    if (auto loaded = sim::load_world_file(file, seams); !loaded.ok()) return loaded;
    std::ifstream in(file, std::ios::binary);
    const Json world = Json::parse(in, nullptr, false);
    if (auto system = sim::load_system_world(world, {controls_, links_, registry_, processes_}); !system.ok())
      return system;
    return sim::load_tray_world(
        world, {tray_, desktop_, processes_, [this](std::chrono::milliseconds d, std::function<void()> task) {
                  timers_.after(d, std::move(task));
                }});
  }
  Platform platform() override {
    return {desktop_,  processes_, clock_,       files_,  registry_,
            controls_, links_,     environment_, nullptr, &tray_};
  }
  std::optional<win::Hwnd> open_main_window() override {
    main_ = desktop_.open({.title = "Lumenor",
                           .style = win::ws::popup | win::ws::visible,
                           .width = 1280,
                           .height = 800,
                           .pid = processes_.own_pid()});
    return main_;
  }
  void on_main_window_resized(std::function<void()> listener) override {
    desktop_.on_resize([this, listener = std::move(listener)](win::Hwnd h) {
      if (h == main_) listener();
    });
  }
  // The sim's screen keeps its size.
  void on_display_changed(std::function<void()>) override {}
  Expected<win::Hwnd> embed_ui(const std::string&) override { return Error{"the sim has no web view"}; }
  MainLoop* main_loop() override { return nullptr; }
  void on_session_end(std::function<void()>) override {}
  std::optional<std::string> open_dialog(const DialogOptions&) override {
    if (dialog_answer_file_.empty()) return std::nullopt;
    std::ifstream in(dialog_answer_file_, std::ios::binary);
    std::string answer((std::istreambuf_iterator<char>(in)), {});
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    if (answer.empty()) return std::nullopt;
    return answer;
  }

 private:
  std::string dialog_answer_file_;
  sim::SimDesktop desktop_;
  sim::SimProcesses processes_;
  sim::SimFiles files_;
  sim::SimEnvironment environment_;
  SystemClock clock_;
  sim::SimRegistry registry_;
  sim::SimSystemControls controls_;
  sim::SimShellLinks links_;
  sim::SimTray tray_{desktop_, {0, 0, 1280, 800}};
  win::Hwnd main_ = 0;
  // Last: its tasks reach the seams above, so it stops first.
  Timers timers_;
};

#ifdef _WIN32
// The real desktop. The shell's own window carries the main loop and hears the session end;
// WebView2 draws the UI in it, or, where that fails, it stays hidden behind a browser's window.
class Win32Platforms final : public Platforms {
 public:
  explicit Win32Platforms(ProcessEnvironment& environment) : environment_(environment) {
    events_.resized = [this] {
      if (webview_) webview_->fit();
      if (resized_) resized_();
    };
    events_.minimized = [this](bool minimized) {
      if (webview_) webview_->set_visible(!minimized);
    };
    // Otherwise the keys typed after switching back land nowhere.
    events_.activated = [this] {
      if (webview_) webview_->focus();
    };
  }
  Platform platform() override {
    return {windows_,  processes_, clock_,       files_,     registry_,
            controls_, links_,     environment_, &keyboard_, &tray_};
  }
  std::optional<win::Hwnd> open_main_window() override { return std::nullopt; }
  Expected<win::Hwnd> embed_ui(const std::string& url) override {
    const auto state = paths::state_folder(environment_);
    if (!state) return Error{"no local app data folder for WebView2's user data"};
    auto started =
        win32::WebView::start(window().handle(), url, *state / "WebView2", std::chrono::seconds(20));
    if (!started) return started.error();
    webview_ = std::move(*started);
    webview_->on_lost([this](const std::string&) {
      if (ui_lost_) ui_lost_();
    });
    return window().handle();
  }
  void on_main_window_resized(std::function<void()> listener) override { resized_ = std::move(listener); }
  void on_display_changed(std::function<void()> listener) override {
    events_.display_changed = std::move(listener);
    window().set_events(events_);
  }
  MainLoop* main_loop() override { return &window(); }
  void on_session_end(std::function<void()> listener) override {
    events_.session_ending = std::move(listener);
    window().set_events(events_);
  }
  std::optional<std::string> open_dialog(const DialogOptions& options) override {
    return show_open_dialog(options);
  }
  void on_ui_lost(std::function<void()> listener) override { ui_lost_ = std::move(listener); }

 private:
  // Made on first use, on the thread that runs its loop: the watchdog, which only waits, makes
  // none, as a top-level window that takes no messages stalls every program that broadcasts.
  win32::MainWindow& window() {
    if (!window_) {
      window_ = std::make_unique<win32::MainWindow>();
      window_->set_events(events_);
    }
    return *window_;
  }

  win32::Win32Windows windows_;
  win32::Win32Processes processes_;
  SystemClock clock_;
  win32::Win32Files files_;
  ProcessEnvironment& environment_;
  win32::Win32Keyboard keyboard_;
  std::unique_ptr<win32::MainWindow> window_;
  win32::MainWindow::Events events_;
  win32::Win32Registry registry_;
  win32::Win32SystemControls controls_;
  win32::Win32ShellLinks links_;
  win32::Win32Tray tray_;
  std::function<void()> resized_;
  std::function<void()> ui_lost_;
  // After the window: it closes before the window goes.
  std::unique_ptr<win32::WebView> webview_;
};
#endif

}  // namespace

Expected<std::unique_ptr<Platforms>> make_platform(const std::string& name, const SimOptions& sim,
                                                   ProcessEnvironment& process) {
  if (name == "sim") {
    auto platforms = std::make_unique<SimPlatforms>(sim.dialog_answer_file, process);
    if (auto loaded = platforms->load_world(sim.world_file); !loaded.ok())
      return Error{"sim world: " + loaded.error().message};
    return platforms;
  }
#ifdef _WIN32
  // On other systems this branch is not compiled, so "win32" ends as an unknown platform there.
  if (name == "win32") return std::make_unique<Win32Platforms>(process);
#endif
  return Error{"unknown platform " + name};
}

std::string default_platform_name() {
#ifdef _WIN32
  return "win32";
#else
  return "sim";
#endif
}

}  // namespace lumenor
