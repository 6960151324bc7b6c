/*
 * Looks up workspaces in the shared list under its lock and hands out shared references, which
 * stay valid after the lock is released.
 */
#include "state/app_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace lumenor {

// loaded_workspaces is copied into the first member, not moved, because current_workspace still
// reads its front afterwards.
AppState::AppState(std::vector<WorkspaceRef> loaded_workspaces, std::vector<CustomPage> loaded_pages)
    : workspaces(loaded_workspaces),
      custom_pages(std::move(loaded_pages)),
      current_workspace(loaded_workspaces.empty() ? 0 : loaded_workspaces.front()->id) {}

WorkspaceRef AppState::current() {
  // Read before the list is locked, so that two field locks are not held together.
  const std::uint8_t id = current_workspace.get();
  auto list = workspaces.lock();
  if (list->empty()) {
    std::fputs("at least one workspace must exist\n", stderr);
    std::abort();
  }
  auto it = std::find_if(list->begin(), list->end(), [id](const WorkspaceRef& w) { return w->id == id; });
  return it == list->end() ? list->front() : *it;
}

WorkspaceRef AppState::by_id(std::uint8_t id) {
  auto list = workspaces.lock();
  auto it = std::find_if(list->begin(), list->end(), [id](const WorkspaceRef& w) { return w->id == id; });
  return it == list->end() ? nullptr : *it;
}

std::vector<WorkspaceRef> AppState::snapshot() { return workspaces.get(); }

}  // namespace lumenor
