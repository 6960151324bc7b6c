#pragma once
#include <cstddef>
#include <vector>

#include "shell/shell.h"
#include "text/result.h"
#include "window_manager/plan.h"

namespace lumenor::wm {

// Makes the screen match the current workspace's current page.
void layout_pass(Shell& shell);
// Queues one layout pass on the window thread and returns at once.
void request_layout(Shell& shell);
// Queues ops on the window thread, after the passes queued before, and returns at once.
void request_apply(Shell& shell, Ops ops);

// Copies of what the rules read of ws, and of the other workspaces of the list; no lock is
// held after.
WorkspaceWindows windows_of(Workspace& ws);
Scene scene_of(Workspace& ws, const std::vector<WorkspaceRef>& workspaces);

// Hides every managed window and every IDE window of the workspaces, custom-page instances
// excepted; the main window's z-order is left alone.
void hide_all_external_windows(const Desktop& desktop, const std::vector<WorkspaceRef>& workspaces);

// The most ids one workspace's slot table holds; the UI uses a handful.
inline constexpr std::size_t kMaxSlotIds = 1024;
Result report_slot_rects(Shell& shell, std::vector<SlotReport> rects);
Result hide_all_external(Shell& shell);

}  // namespace lumenor::wm
