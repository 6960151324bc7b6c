#pragma once
#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_environment.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_processes.h"
#include "platform/sim/sim_registry.h"
#include "platform/sim/sim_system.h"
#include "platform/sim/sim_tray.h"
#include "shell/shell.h"

namespace lumenor::test {

struct Event {
  std::string name;
  Json payload;
  bool operator==(const Event&) const = default;
};

// Records events and exit requests; main-thread and window-thread tasks queue, in the order
// posted, until run_main() runs them.
class FakeHost final : public Host {
 public:
  void emit(std::string_view event, const Json& payload) override;
  // The message is recorded as emit() records it; the frame is kept in frames.
  void emit_message(std::string message, std::string frame) override;
  void post_main(std::function<void()> task) override;
  void post_windows(std::function<void()> task) override;
  void request_exit(int code) override;
  std::optional<win::Hwnd> main_window() override { return main; }
  std::uint64_t current_client() override { return client; }

  std::vector<Event> events();
  std::vector<std::string> frames();
  void clear_events();
  std::size_t run_main();        // runs the queued tasks; returns how many ran
  std::size_t posted_to_main();  // of the tasks ever posted, those to the main thread

  std::optional<win::Hwnd> main;
  std::optional<int> exit_code;
  std::atomic<std::uint64_t> client = 0;  // as if every command came from this client

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
  std::vector<std::string> frames_;
  std::deque<std::function<void()>> tasks_;
  std::size_t posted_to_main_ = 0;
};

// A fresh shell on a sim desktop, sim processes and virtual time.
struct SimWorld {
  explicit SimWorld(persistence::DataDir dir = std::nullopt);

  // A visible, framed window of a new process with that image name.
  win::Hwnd app(const std::string& title, const std::string& image = "app.exe", win::Pid parent = 4);
  // The shell's own main window, borderless over the screen, recorded in the state.
  win::Hwnd main_window(int width = 1920, int height = 1080);
  // Stores a managed window in workspace ws (the current one when null).
  void manage(win::Hwnd h, SlotKind kind, const std::string& key, std::uint8_t page,
              WorkspaceRef ws = nullptr);
  WorkspaceRef add_workspace(std::uint8_t id, const std::string& name);
  std::vector<sim::SimCall> calls_for(win::Hwnd h);
  // At the park position, with only parked windows below it.
  bool parked(win::Hwnd h);
  // Scripts the seams from a sim world in JSON, its delays on the virtual clock; the error
  // when the world is refused.
  std::optional<std::string> load_world(const std::string& json);

  sim::SimDesktop desktop;
  sim::SimProcesses processes;
  sim::SimClock clock;
  sim::SimFiles files;
  sim::SimEnvironment environment;
  sim::SimKeyboard keyboard;
  sim::SimRegistry registry;
  sim::SimSystemControls controls;
  sim::SimShellLinks links;
  sim::SimTray tray{desktop};
  FakeHost host;
  Shell shell;
};

}  // namespace lumenor::test
