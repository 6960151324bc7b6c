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
bool drop_dead_ides(Shell& shell, Workspace& ws) {
  std::set<Hwnd> dead;
  for (Hwnd h : ws.ide_handles())
    if (!shell.platform.windows.is_window(h)) dead.insert(h);
  if (dead.empty()) return false;
  return ws.ide_instances.lock()->remove_if([&](const IdeInstance& i) { return dead.count(i.window) > 0; }) >
         0;
}

// Drops ws's managed windows that pass `which` and whose windows are gone, with the slot
// rectangles of the same keys.
template <class Which>
void drop_dead_managed(Shell& shell, Workspace& ws, Which which) {
  std::set<std::pair<std::string, Hwnd>> dead;
  for (const ManagedWindow& w : ws.managed_windows())
    if (which(w) && !shell.platform.windows.is_window(w.window)) dead.emplace(w.slot_key, w.window);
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
  const std::uint8_t current_id = shell.state.current()->id;
  bool ide_list_changed = false;
  for (const WorkspaceRef& ws : shell.state.snapshot()) {
    if (drop_dead_ides(shell, *ws) && ws->id == current_id) ide_list_changed = true;
    drop_dead_managed(shell, *ws, [](const ManagedWindow& w) { return w.kind != SlotKind::custom; });
  }
  if (ide_list_changed) shell.emit(event::ide_active_changed, std::nullopt);
  prune_journal(shell);
}

// A chat program the IM page hosts may open further windows; those of the kinds the view
// shows are taken over too.
void adopt_further_chat_windows(Shell& shell) {
  const WorkspaceRef ws = shell.state.current();
  if (ws->current_page.get() != page::im) return;
  const bool full = ws->im_view.get();
  for (const apps::ImKind& kind : apps::im_kinds()) {
    if (kind.full_view != full) continue;
    const auto managed = ws->managed_windows();
    if (std::none_of(managed.begin(), managed.end(),
                     [&](const ManagedWindow& w) { return w.kind == kind.slot_kind; }))
      continue;
    apps::adopt_im_windows(shell, *ws, kind, windows_by_image_name(shell, kind.executables));
  }
}

void prune_custom_pages(Shell& shell) {
  std::vector<std::uint8_t> page_ids;
  for (const CustomPage& p : shell.state.custom_pages.get()) page_ids.push_back(p.id);
  for (const WorkspaceRef& each : shell.state.snapshot()) {
    for (std::uint8_t id : page_ids) {
      apps::prune_custom_instances(shell, *each, id);
      drop_dead_managed(shell, *each,
                        [id](const ManagedWindow& w) { return w.kind == SlotKind::custom && w.page == id; });
    }
  }
}

bool take_foreground(Shell& shell, Hwnd h) {
  WindowsApi& windows = shell.platform.windows;
  if (bring_to_foreground(shell, h)) return true;
  windows.allow_set_foreground_window(ASFW_ANY);
  for (int attempt = 0; attempt < kForegroundAttempts; ++attempt) {
    shell.platform.clock.sleep(kForegroundRetry);
    if (windows.set_foreground_window(h) && windows.foreground_window() == h) return true;
  }
  return false;
}

bool still_showing(Shell& shell, std::uint8_t workspace, Page page) {
  const WorkspaceRef ws = shell.state.current();
  return ws->id == workspace && ws->current_page.get() == page;
}

// The active instance of the current custom page stays in front of the shell; true when
// the page has one.
bool keep_custom_in_front(Shell& shell, Workspace& ws, Page page) {
  const auto shown = ws.shown_custom_instance(page);
  if (!shown || !usable_window(shell, *shown)) return false;
  WindowsApi& windows = shell.platform.windows;
  if (windows.foreground_window() == *shown) return true;
  take_foreground(shell, *shown);
  // No lock is held across the retries, so the page may have changed meanwhile; the shell is
  // sent down only while the custom page is still the one shown.
  if (!still_showing(shell, ws.id, page)) return true;
  shell.main_lowered = true;
  if (const auto main = shell.state.main_window())
    windows.set_window_pos(*main, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
  return true;
}

}  // namespace

void sweep_once(Shell& shell) {
  drop_dead_windows(shell);
  adopt_further_chat_windows(shell);
  prune_custom_pages(shell);
  const WorkspaceRef ws = shell.state.current();
  const Scene scene = scene_of(shell, *ws);
  apply(shell.platform.windows, shell.main_lowered, plan(scene, Pass::sweep));
  const bool front = keep_custom_in_front(shell, *ws, scene.page);
  if (page::is_custom(scene.page) && !front) raise_main_window(shell);
}

void start_sweep(Shell& shell) {
  shell.sweep = std::jthread([&shell](std::stop_token stop) {
    while (shell.platform.clock.sleep_unless_stopped(kPeriod, stop)) sweep_once(shell);
  });
}

void stop_sweep(Shell& shell) {
  if (!shell.sweep.joinable()) return;
  shell.sweep.request_stop();
  shell.sweep.join();
}

}  // namespace lumenor::wm
