#pragma once
#include <optional>
#include <string>

#include "shell/shell.h"
#include "text/result.h"

namespace lumenor::wm {

// Makes id current, closes the task view flag and runs the layout pass on this thread.
// Emits nothing: the callers do. Fails with "workspace <id> not found".
Status switch_workspace(Shell& shell, std::uint8_t id);
// workspace-changed with the current id, then page-changed with its page.
void emit_workspace_changed(Host& host, AppState& state);

inline constexpr const char* kClosedDuringWait = "the workspace was closed while waiting for the window";
// After a launch adopted `taken` into ws: true while ws is still listed. A close that came
// during the wait took its copy of the windows before these were added, so they are given
// back here instead, and false is answered.
bool still_open(AppState& state, const Desktop& desktop, const WorkspaceRef& ws,
                const std::vector<win::Hwnd>& taken, SlotKind kind);

Result workspace_list(Shell& shell);
Result workspace_current(Shell& shell);
Result workspace_create(Shell& shell, std::optional<std::string> name);
Result workspace_switch(Shell& shell, std::uint8_t id);
Result workspace_close(Shell& shell, std::uint8_t id, bool release_windows);
Result workspace_rename(Shell& shell, std::uint8_t id, std::string name);
Result move_window_to_workspace(Shell& shell, std::uint8_t source_id, std::string slot,
                                std::uint8_t target_id);
Result move_ide_to_workspace(Shell& shell, std::uint8_t source_id, std::size_t index, std::uint8_t target_id);
Result move_custom_to_workspace(Shell& shell, std::uint8_t source_id, std::uint8_t page_id, std::size_t index,
                                std::uint8_t target_id);

}  // namespace lumenor::wm
