#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/events.h"
#include "platform/host.h"
#include "platform/platform.h"
#include "pty/sessions.h"
#include "shell/desktop.h"
#include "state/app_state.h"
#include "state/persistence.h"
#include "state/rescue_journal.h"
#include "state/resume_record.h"
#include "state/status_probes.h"
#include "tray/tray.h"

namespace lumenor {

namespace hotkeys {
class Hotkeys;
}

// Everything the shell keeps for the life of the process, built once at start-up; tests build
// a fresh one on the sim seams.
class Shell {
 public:
  // Loads the persisted files from data_dir and builds the state from them.
  Shell(Platform seams, Host& ui_host, persistence::DataDir data_dir);

  void emit(UiEvent<> e) { lumenor::emit(host, e); }
  template <class Payload>
  void emit(UiEvent<Payload> e, std::type_identity_t<Payload> payload) {
    lumenor::emit(host, e, std::move(payload));
  }
  // The window functions' view, with the main window as it is now.
  Desktop desktop() {
    return {platform.windows, platform.processes, journal, state.main_window(), main_lowered};
  }

  Platform platform;
  Host& host;
  const persistence::DataDir data_dir;
  AppState state;
  // The UI's settings as last saved; ui_settings_file is held from a change to the end of its write.
  Guarded<Json> ui_settings{persistence::load_ui_settings(data_dir)};
  std::mutex ui_settings_file;
  // New every run, so the UI can tell a restarted backend from a link that dropped and came back.
  const std::string instance_id;
  // Every window the shell has changed, for a give-back after an unclean end.
  RescueJournal journal;
  // The application handle that background threads reach the host through; filled by setup.
  Guarded<Host*> app_handle{nullptr};
  // Layout pass flags and the desktop slot counter.
  std::atomic<bool> main_lowered{false};
  std::atomic<bool> last_pass_on_custom_page{false};
  // A pass is queued on the window thread; further requests until it starts add nothing.
  std::atomic<bool> layout_queued{false};
  // The UI is in a window of the system browser: the page's coordinates are not the screen's
  // (its bars lie above the page, at a place the shell cannot tell), so no window is placed
  // on a slot; each is shown where it stands.
  std::atomic<bool> slots_unplaceable{false};
  std::atomic<std::uint32_t> desktop_slot_counter{1};
  // Held from the snapshot to the end of the write, so the file always ends as the latest list;
  // the lists' own locks are not held while the disk is written.
  std::mutex workspaces_file;
  std::mutex custom_pages_file;
  std::mutex launcher_file;
  // The display brightness once known; never forgotten, changed only by set_brightness.
  Guarded<std::optional<std::uint8_t>> brightness;
  // The status bar's background probes; after the brightness they fill, so they end first.
  status::StatusProbes probes{platform.clock};
  // Terminal sessions, on the machine's own pseudo consoles whichever desktop is driven. After
  // everything its reader threads reach, so they end first.
  pty::Sessions ptys{host, platform.registry};
  // The notification area, where the platform has one; its ticker reaches the host and seams.
  std::unique_ptr<tray::Tray> tray;
  // The maintenance sweep; stopped and joined before anything it reaches is gone.
  std::jthread sweep;
  // Resume: the setting, the record file's writer lock, and the thread that keeps the record.
  Guarded<resume::Mode> resume_mode{resume::Mode::take_back};
  std::mutex resume_file;
  std::jthread resume_keeper;
  // The global key chords, from setup until shut-down; last, since their actions reach the rest.
  std::shared_ptr<hotkeys::Hotkeys> hotkeys;
};

}  // namespace lumenor
