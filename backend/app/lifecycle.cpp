#include "app/lifecycle.h"

#include <future>
#include <memory>
#include <thread>

#include "apps/resume.h"
#include "apps/sweep.h"
#include "hotkeys/hotkeys.h"
#include "platform/system.h"
#include "registration/explorer.h"
#include "shortcuts/shortcuts.h"
#include "window_manager/adoption.h"
#include "window_manager/layout.h"

#include <spdlog/spdlog.h>

namespace lumenor {

using namespace win;

namespace {
// The whole primary screen, in physical pixels (the process is per-monitor DPI aware).
void stretch_main_window(WindowsApi& windows, std::optional<Hwnd> main) {
  if (!main) return;
  windows.set_window_pos(*main, 0, 0, 0, windows.system_metrics(win::sm::cx_screen),
                         windows.system_metrics(win::sm::cy_screen),
                         win::swp::show_window | win::swp::frame_changed | win::swp::no_z_order);
}

// The records of the last moments are the ones that explain the failure.
void flush_log() {
  if (auto logger = spdlog::default_logger()) logger->flush();
}

// Every window call of the give-back asks the window first, yet a program can hang between the
// question and the call: the give-back runs on a thread of its own and the shut-down waits for
// it at most `limit`. False when it did not end by then.
bool release_all_within(Shell& shell, std::chrono::milliseconds limit) {
  auto released = std::make_shared<std::promise<void>>();
  auto done = released->get_future();
  std::thread([&shell, released] {
    wm::release_all_windows(shell.desktop(), shell.state.snapshot());
    released->set_value();
  }).detach();
  return done.wait_for(limit) == std::future_status::ready;
}
}  // namespace

static void start_tray(Shell& shell) {
  if (!shell.tray) return;
  shell.tray->set_icon_encoder([](IconPixels p) { return shortcuts::icon_data_url(std::move(p)); });
  shell.platform.tray->attach(
      [tray = shell.tray.get()](Hwnd sender, std::uint64_t dw_data, std::span<const std::uint8_t> bytes) {
        return tray->on_copydata(sender, dw_data, bytes);
      });
}

static void close_tray(Shell& shell) {
  if (!shell.tray) return;
  shell.platform.tray->close();
  shell.tray->restore_work_area();
}

void setup(Shell& shell) {
  shell.app_handle.set(&shell.host);
  hotkeys::start(shell);
  wm::start_sweep(shell);
  start_tray(shell);
  const auto main = shell.host.main_window();
  if (main) {
    shell.state.main_hwnd.set(*main);
    stretch_main_window(shell.platform.windows, main);
  }
  // Once the main window is known, so it is never taken for a window to take back.
  resume::start(shell);
}

void replace_main_window(Shell& shell, std::optional<Hwnd> main) {
  if (const auto old = shell.state.main_window(); old && old != main)
    shell.platform.windows.show_window(*old, win::sw::hide);
  shell.state.main_hwnd.set(main);
  stretch_main_window(shell.platform.windows, main);
  wm::request_layout(shell);
}

void on_window_event(Shell& shell, WindowEvent event) {
  // A new size of the main window reaches the UI as a resize, which reports its slots again.
  if (event == WindowEvent::resized) shell.emit(event::wm_resize);
  if (event == WindowEvent::display_changed)
    stretch_main_window(shell.platform.windows, shell.state.main_window());
}

void shut_down(Shell& shell) {
  shell.ptys.kill_all(std::chrono::seconds(2));
  // Before the windows go back, so no sweep or chord parks one again.
  hotkeys::stop(shell);
  wm::stop_sweep(shell);
  // The record keeps naming the windows given back now, for the next start.
  resume::stop(shell);
  // Every window is back: nothing is left for the watchdog or the next start to do. When the
  // give-back is held up, the journal stays, and the watchdog gives back what is left.
  if (release_all_within(shell, std::chrono::seconds(3)))
    shell.journal.close();
  else {
    spdlog::warn("a window held up the give-back: the rest is left to the watchdog");
    shell.journal.flush();
  }
  // Before Explorer starts, so its own taskbar comes back whole.
  close_tray(shell);
  // The Shell value it may set aside is put back by the watchdog, or by main when there is none.
  start_explorer(shell.platform.processes, shell.platform.registry);
}

void install_fatal_error_handler(ProcessApi& processes, RegistryApi& registry, TrayApi* tray) {
  sys::install_fatal_hooks([&processes, &registry, tray] {
    flush_log();
    // Explorer's taskbar comes back whole only where no Shell_TrayWnd is left.
    if (tray) tray->close();
    start_explorer(processes, registry);  // the process is ending: no one to tell
  });
}

void give_back_on_fatal_error(Shell& shell) {
  sys::install_fatal_hooks([&shell] {
    flush_log();
    release_all_within(shell, std::chrono::seconds(2));
    close_tray(shell);
    start_explorer(shell.platform.processes,
                   shell.platform.registry);  // the process is ending: no one to tell
  });
}

}  // namespace lumenor
