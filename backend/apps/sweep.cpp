#include "apps/sweep.h"

#include <algorithm>
#include <set>

#include "apps/custom_pages.h"
#include "apps/im.h"
#include "window_manager/layout.h"
#include "window_manager/primitives.h"
#include "window_manager/rescue.h"
#include "window_manager/search.h"

namespace lumenor::wm {

using namespace win;
using namespace std::chrono_literals;

namespace {

constexpr auto kPeriod = 800ms;
constexpr auto kForegroundRetry = 50ms;
constexpr int kForegroundAttempts = 10;

// Drops ws's IDE instances whose windows are gone; true when any was dropped.
bool drop_dead_ides(WindowsApi& windows, Workspace& ws) {
  std::set<Hwnd> dead;
  for (Hwnd h : ws.ide_handles())
    if (!windows.is_window(h)) dead.insert(h);
  if (dead.empty()) return false;
  return ws.ide_instances.lock()->remove_if([&](const IdeInstance& i) { return dead.count(i.window) > 0; }) >
         0;
}

// Drops ws's managed windows that pass `which` and whose windows are gone, with the slot
// rectangles of the same keys.
template <class Which>
void drop_dead_managed(WindowsApi& windows, Workspace& ws, Which which) {
  std::set<std::pair<std::string, Hwnd>> dead;
  for (const ManagedWindow& w : ws.managed_windows())
    if (which(w) && !windows.is_window(w.window)) dead.emplace(w.slot_key, w.window);
  if (dead.empty()) return;
  std::vector<std::string> keys;
  {
    // An entry replaced since the copy holds another window and stays.
    auto table = ws.windows.lock();
    std::erase_if(*table, [&](const auto& entry) {
      const bool gone = dead.count({entry.first, entry.second.window}) > 0;
      if (gone) keys.push_back(entry.first);
      return gone;
    });
  }
  auto rects = ws.slot_rects.lock();
  for (const std::string& key : keys) rects->erase(key);
}

void drop_dead_windows(Shell& shell) {
  WindowsApi& windows = shell.platform.windows;
  const std::uint8_t current_id = shell.state.current()->id;
  bool ide_list_changed = false;
  for (const WorkspaceRef& ws : shell.state.snapshot()) {
    if (drop_dead_ides(windows, *ws) && ws->id == current_id) ide_list_changed = true;
    drop_dead_managed(windows, *ws, [](const ManagedWindow& w) { return w.kind != SlotKind::custom; });
  }
  if (ide_list_changed) shell.emit(event::ide_active_changed, std::nullopt);
  prune_journal(shell.journal, windows);
}

// A chat program the IM page hosts may open further windows; those of the kinds the view
// shows are taken over into ws, the current workspace.
void adopt_further_chat_windows(const Desktop& desktop, Workspace& ws) {
  if (ws.current_page.get() != page::im) return;
  const bool full = ws.im_view.get();
  for (const apps::ImKind& kind : apps::im_kinds()) {
    if (kind.full_view != full) continue;
    const auto managed = ws.managed_windows();
    if (std::none_of(managed.begin(), managed.end(),
                     [&](const ManagedWindow& w) { return w.kind == kind.slot_kind; }))
      continue;
    apps::adopt_im_windows(desktop, ws, kind,
                           windows_by_image_name(desktop.windows, desktop.processes, kind.executables));
  }
}

void prune_custom_pages(WindowsApi& windows, AppState& state) {
  std::vector<std::uint8_t> page_ids;
  for (const CustomPage& p : state.custom_pages.get()) page_ids.push_back(p.id);
  for (const WorkspaceRef& each : state.snapshot()) {
    for (std::uint8_t id : page_ids) {
      apps::prune_custom_instances(windows, *each, id);
      drop_dead_managed(windows, *each,
                        [id](const ManagedWindow& w) { return w.kind == SlotKind::custom && w.page == id; });
    }
  }
}

bool take_foreground(WindowsApi& windows, Clock& clock, Hwnd h) {
  if (bring_to_foreground(windows, h)) return true;
  if (!windows.answers(h)) return false;
  // Only the window's own program may take the foreground as well, not every process.
  windows.allow_set_foreground_window(windows.window_thread_process(h).process);
  for (int attempt = 0; attempt < kForegroundAttempts; ++attempt) {
    clock.sleep(kForegroundRetry);
    if (windows.set_foreground_window(h) && windows.foreground_window() == h) return true;
  }
  return false;
}

bool still_showing(AppState& state, std::uint8_t workspace, Page page) {
  const WorkspaceRef ws = state.current();
  return ws->id == workspace && ws->current_page.get() == page;
}

// The active instance of the current custom page stays in front of the shell; true when
// the page has one.
bool keep_custom_in_front(const Desktop& desktop, Clock& clock, AppState& state, Workspace& ws, Page page) {
  WindowsApi& windows = desktop.windows;
  const auto shown = ws.shown_custom_instance(page);
  if (!shown || !usable_window(windows, *shown)) return false;
  if (windows.foreground_window() == *shown) return true;
  take_foreground(windows, clock, *shown);
  // No lock is held across the retries, so the page may have changed meanwhile; the shell is
  // sent down only while the custom page is still the one shown.
  if (!still_showing(state, ws.id, page)) return true;
  desktop.main_lowered = true;
  if (desktop.main)
    windows.set_window_pos(*desktop.main, win::insert_after::bottom, 0, 0, 0, 0,
                           win::swp::no_size | win::swp::no_move | win::swp::no_activate);
  return true;
}

}  // namespace

void sweep_once(Shell& shell) {
  const Desktop desktop = shell.desktop();
  drop_dead_windows(shell);
  adopt_further_chat_windows(desktop, *shell.state.current());
  prune_custom_pages(desktop.windows, shell.state);
  const WorkspaceRef ws = shell.state.current();
  const Scene scene = scene_of(*ws, shell.state.snapshot());
  apply(desktop.windows, desktop.main_lowered, plan(scene, Pass::sweep));
  const bool front = keep_custom_in_front(desktop, shell.platform.clock, shell.state, *ws, scene.page);
  if (page::is_custom(scene.page) && !front) raise_main_window(desktop);
}

void start_sweep(Shell& shell) {
  shell.sweep = std::jthread([&shell](std::stop_token stop) {
    while (shell.platform.clock.sleep_unless_stopped(kPeriod, stop)) {
      sweep_once(shell);
      // The tray's balloon times and dead icons ride on the same beat.
      if (shell.tray) shell.tray->tick();
    }
  });
}

void stop_sweep(Shell& shell) {
  if (!shell.sweep.joinable()) return;
  shell.sweep.request_stop();
  shell.sweep.join();
}

}  // namespace lumenor::wm
