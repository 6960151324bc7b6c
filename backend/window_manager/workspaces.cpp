#include "window_manager/workspaces.h"

#include <algorithm>

#include "window_manager/adoption.h"
#include "window_manager/layout.h"

namespace lumenor::wm {

using namespace win;

namespace {

// The change stays made in memory; a save that failed is the caller's answer.
Result saved(Shell& shell, Result done) {
  Status status;
  {
    std::lock_guard lock(shell.workspaces_file);
    status = persistence::save_workspaces(shell.data_dir, shell.state.snapshot());
  }
  shell.emit(event::workspaces_changed);
  return status.ok() ? done : status;
}

// After `closed` left the list: when it was current, the first workspace becomes current. A
// close racing with this one may remove that first workspace meanwhile; the removal comes
// before its own test of the current id, so checking again after the store is enough.
bool move_current_off(AppState& state, std::uint8_t closed) {
  bool moved = false;
  std::uint8_t from = closed;
  for (;;) {
    const std::uint8_t first = state.snapshot().front()->id;
    {
      auto current = state.current_workspace.lock();
      if (*current != from) return moved;
      *current = first;
    }
    moved = true;
    if (state.by_id(first)) return true;
    from = first;
  }
}

// Source and target of a move, or the error that names the missing one.
struct MovePair {
  WorkspaceRef source, target;
};

Expected<MovePair> find_pair(AppState& state, std::uint8_t source_id, std::uint8_t target_id) {
  MovePair pair{state.by_id(source_id), nullptr};
  if (!pair.source) return Error{"source workspace not found"};
  pair.target = state.by_id(target_id);
  if (!pair.target) return Error{"target workspace not found"};
  return pair;
}

// Sets the workspace field of the entry under key; false when there is none.
bool retag(Workspace& ws, const std::string& key, std::uint8_t id) {
  auto table = ws.windows.lock();
  const auto it = table->find(key);
  if (it == table->end()) return false;
  it->second.workspace = id;
  return true;
}

// A window that moved to a workspace not shown leaves the screen at once.
void send_away(const Desktop& desktop, const WorkspaceWindows& moved) {
  apply(desktop.windows, desktop.main_lowered, put_away(moved));
}

Result moved(Host& host) {
  emit(host, event::workspaces_changed);
  return Result::success();
}

}  // namespace

Status switch_workspace(Shell& shell, std::uint8_t id) {
  if (!shell.state.by_id(id)) return Error{"workspace " + std::to_string(id) + " not found"};
  shell.state.current_workspace.set(id);
  shell.state.task_view_open.set(false);
  layout_pass(shell);
  return {};
}

void emit_workspace_changed(Host& host, AppState& state) {
  emit(host, event::workspace_changed, state.current_workspace.get());
  emit(host, event::page_changed, state.current()->current_page.get());
}

bool still_open(AppState& state, const Desktop& desktop, const WorkspaceRef& ws,
                const std::vector<Hwnd>& taken, SlotKind kind) {
  // By object, not id: a workspace created since may carry the closed one's id.
  if (state.by_id(ws->id) == ws) return true;
  for (Hwnd h : taken) give_back(desktop, h, kind, GiveBack::release);
  return false;
}

Result workspace_list(Shell& shell) {
  Json out = Json::array();
  for (const WorkspaceRef& ws : shell.state.snapshot()) {
    auto name = ws->name.lock();
    auto page = ws->current_page.lock();
    auto managed = ws->windows.lock();
    auto ides = ws->ide_instances.lock();
    auto instances = ws->custom_instances.lock();
    std::size_t count = managed->size() + ides->items.size();
    for (const auto& [id, list] : *instances) count += list.items.size();
    out.push_back({{"id", ws->id}, {"name", *name}, {"current_page", *page}, {"window_count", count}});
  }
  return Result::success(std::move(out));
}

// The stored id, even when no workspace carries it.
Result workspace_current(Shell& shell) { return Result::success(shell.state.current_workspace.get()); }

Result workspace_create(Shell& shell, std::optional<std::string> name) {
  std::uint8_t id = 0;
  {
    auto list = shell.state.workspaces.lock();
    std::vector<std::uint8_t> used;
    for (const WorkspaceRef& ws : *list) used.push_back(ws->id);
    const auto free = next_free_id(used, 0, 1);
    if (!free) return Error{"no free workspace id: all 256 are in use"};
    id = *free;
    const std::string label = name ? *name : "WORKSPACE-" + std::to_string(static_cast<std::uint8_t>(id + 1));
    list->push_back(std::make_shared<Workspace>(id, label));
  }
  return saved(shell, Result::success(id));
}

Result workspace_switch(Shell& shell, std::uint8_t id) {
  if (auto status = switch_workspace(shell, id); !status.ok()) return status;
  emit_workspace_changed(shell.host, shell.state);
  return Result::success();
}

Result workspace_close(Shell& shell, std::uint8_t id, bool release_windows) {
  WorkspaceRef closing;
  {
    // Tested and removed under one hold of the lock: two closes racing for the last two
    // workspaces must not both succeed.
    auto list = shell.state.workspaces.lock();
    if (list->size() <= 1) return Error{"cannot close the last workspace"};
    const auto it =
        std::find_if(list->begin(), list->end(), [id](const WorkspaceRef& w) { return w->id == id; });
    if (it == list->end()) return Error{"workspace not found"};
    closing = *it;
    list->erase(it);
  }
  const GiveBack how = release_windows ? GiveBack::release : GiveBack::close;
  const Desktop desktop = shell.desktop();
  for (const auto& [h, kind] : closing->held_windows()) give_back(desktop, h, kind, how);
  if (move_current_off(shell.state, id)) layout_pass(shell);
  Result result = saved(shell, Result::success());
  emit_workspace_changed(shell.host, shell.state);
  return result;
}

Result workspace_rename(Shell& shell, std::uint8_t id, std::string name) {
  const WorkspaceRef ws = shell.state.by_id(id);
  if (!ws) return Error{"workspace not found"};
  ws->name.set(std::move(name));
  return saved(shell, Result::success());
}

Result move_window_to_workspace(Shell& shell, std::uint8_t source_id, std::string slot,
                                std::uint8_t target_id) {
  if (source_id == target_id) return moved(shell.host);
  const auto pair = find_pair(shell.state, source_id, target_id);
  if (!pair) return pair.error();
  ManagedWindow window;
  {
    auto table = pair->source->windows.lock();
    const auto it = table->find(slot);
    if (it == table->end()) return Error{"no managed window in slot " + slot};
    window = it->second;
    table->erase(it);
  }
  window.workspace = target_id;
  std::optional<SlotReport> rect;
  {
    auto rects = pair->source->slot_rects.lock();
    if (auto it = rects->find(slot); it != rects->end()) {
      rect = it->second;
      rects->erase(it);
    }
  }
  if (rect) pair->target->slot_rects.lock()->insert_or_assign(slot, *rect);
  pair->target->windows.lock()->insert_or_assign(slot, window);
  if (shell.state.current_workspace.get() != target_id)
    send_away(shell.desktop(), WorkspaceWindows{{window}, {}, 0});
  layout_pass(shell);
  return moved(shell.host);
}

Result move_ide_to_workspace(Shell& shell, std::uint8_t source_id, std::size_t index,
                             std::uint8_t target_id) {
  if (source_id != target_id) {
    const auto pair = find_pair(shell.state, source_id, target_id);
    if (!pair) return pair.error();
    IdeInstance instance;
    {
      auto list = pair->source->ide_instances.lock();
      if (index >= list->items.size()) return Error{"ide index out of range"};
      instance = list->take(index);
    }
    instance.workspace = target_id;
    pair->target->ide_instances.lock()->items.push_back(instance);
    if (shell.state.current_workspace.get() != target_id)
      send_away(shell.desktop(), WorkspaceWindows{{}, {instance.window}, 0});
    layout_pass(shell);
  }
  shell.emit(event::workspaces_changed);
  shell.emit(event::ide_active_changed, std::nullopt);
  return Result::success();
}

Result move_custom_to_workspace(Shell& shell, std::uint8_t source_id, std::uint8_t page_id, std::size_t index,
                                std::uint8_t target_id) {
  if (source_id != target_id) {
    const auto pair = find_pair(shell.state, source_id, target_id);
    if (!pair) return pair.error();
    Hwnd moving = 0;
    {
      auto lists = pair->source->custom_instances.lock();
      const auto list = lists->find(page_id);
      if (list == lists->end()) return Error{"no custom instances for page " + std::to_string(page_id)};
      if (index >= list->second.items.size()) return Error{"custom index out of range"};
      moving = list->second.take(index);
      if (list->second.items.empty()) lists->erase(list);
    }
    (*pair->target->custom_instances.lock())[page_id].add(moving);
    // The page's managed entry joins the target unless the target has one already. The two
    // tables are never locked together, so opposite moves cannot deadlock.
    const std::string key = "custom-" + std::to_string(page_id);
    std::optional<ManagedWindow> entry;
    if (!retag(*pair->target, key, target_id)) {
      auto source_table = pair->source->windows.lock();
      if (auto src = source_table->find(key); src != source_table->end()) {
        entry = src->second;
        source_table->erase(src);
      }
    }
    if (entry) {
      entry->workspace = target_id;
      pair->target->windows.lock()->try_emplace(key, *entry);
    }
    layout_pass(shell);
  }
  shell.emit(event::workspaces_changed);
  shell.emit(event::custom_active_changed, page_id);
  return Result::success();
}

}  // namespace lumenor::wm
