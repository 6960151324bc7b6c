#include "window_manager/layout.h"

#include <string_view>

#include "state/bounded_table.h"
#include "window_manager/primitives.h"

namespace lumenor::wm {

using namespace win;

namespace {

// What only the layout pass reads: the main window and the custom page's program.
Scene layout_scene(Shell& shell) {
  const WorkspaceRef ws = shell.state.current();
  Scene scene = scene_of(*ws, shell.state.snapshot());
  if (shell.slots_unplaceable) scene.rects.clear();
  scene.main = shell.state.main_window();
  scene.main_minimised = scene.main && shell.platform.windows.is_iconic(*scene.main);
  if (scene.main_minimised) return scene;
  const bool custom_page = page::is_custom(scene.page);
  scene.was_custom_page = shell.last_pass_on_custom_page.exchange(custom_page);
  if (custom_page) {
    const auto shown = ws->shown_custom_instance(scene.page);
    if (shown && usable_window(shell.platform.windows, *shown)) scene.custom_front = shown;
  }
  return scene;
}

}  // namespace

WorkspaceWindows windows_of(Workspace& ws) {
  WorkspaceWindows out{ws.managed_windows(), {}, 0};
  auto ides = ws.ide_instances.lock();
  out.ides.reserve(ides->items.size());
  for (const IdeInstance& ide : ides->items) out.ides.push_back(ide.window);
  out.active_ide = ides->active;
  return out;
}

Scene scene_of(Workspace& ws, const std::vector<WorkspaceRef>& workspaces) {
  Scene scene;
  scene.page = ws.current_page.get();
  scene.im_full = ws.im_view.get();
  {
    auto rects = ws.slot_rects.lock();
    for (const auto& [id, report] : *rects) scene.rects.emplace(id, report.rect);
  }
  scene.current = windows_of(ws);
  for (const WorkspaceRef& other : workspaces)
    if (other->id != ws.id) scene.others.push_back(windows_of(*other));
  return scene;
}

void layout_pass(Shell& shell) {
  apply(shell.platform.windows, shell.main_lowered, plan(layout_scene(shell), Pass::layout));
}

// A burst of requests costs one pass: the flag drops before the pass reads the state, so a
// change made after that point queues a pass of its own.
void request_layout(Shell& shell) {
  if (shell.layout_queued.exchange(true)) return;
  shell.host.post_windows([&shell] {
    shell.layout_queued = false;
    layout_pass(shell);
  });
}

void request_apply(Shell& shell, Ops ops) {
  shell.host.post_windows(
      [&shell, ops = std::move(ops)] { apply(shell.platform.windows, shell.main_lowered, ops); });
}

void hide_all_external_windows(const Desktop& desktop, const std::vector<WorkspaceRef>& workspaces) {
  for (const WorkspaceRef& ws : workspaces)
    apply(desktop.windows, desktop.main_lowered, hide_all(windows_of(*ws)));
}

Result report_slot_rects(Shell& shell, std::vector<SlotReport> rects) {
  const WorkspaceRef ws = shell.state.current();
  {
    auto table = ws->slot_rects.lock();
    // Ids are only removed with their window.
    const auto id = [](const SlotReport& r) -> const std::string& { return r.id; };
    if (Status bounded = check_bound(*table, rects, id, kMaxSlotIds, "slot ids"); !bounded.ok())
      return bounded;
    for (const SlotReport& r : rects) (*table)[r.id] = r;
  }
  request_layout(shell);
  return Result::success();
}

Result hide_all_external(Shell& shell) {
  hide_all_external_windows(shell.desktop(), shell.state.snapshot());
  return Result::success();
}

}  // namespace lumenor::wm
