#pragma once
#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "state/workspace.h"

namespace lumenor {

// Everything the running shell knows, one lock per field. At most one of these field locks
// is held at a time; a workspace lock, when nested with one, is the outer lock.
class AppState {
 public:
  AppState(std::vector<WorkspaceRef> loaded_workspaces, std::vector<CustomPage> loaded_pages);

  Guarded<std::vector<WorkspaceRef>> workspaces;
  Guarded<std::vector<CustomPage>> custom_pages;
  Guarded<std::optional<win::Hwnd>> main_hwnd;
  Guarded<std::map<std::string, std::string>> im_paths;
  Guarded<std::uint8_t> current_workspace;
  Guarded<bool> task_view_open{false};
  std::atomic<std::uint64_t> next_page_serial{1};

  // The workspace whose id is current_workspace, else the first one.
  WorkspaceRef current();
  WorkspaceRef by_id(std::uint8_t id);  // null when no workspace has that id
  std::vector<WorkspaceRef> snapshot();
  std::optional<win::Hwnd> main_window() const { return main_hwnd.get(); }
};

}  // namespace lumenor
