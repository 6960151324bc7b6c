#include "window_manager/workspaces.h"

namespace lumenor::wm {

// The stored id, even when no workspace carries it.
Result workspace_current(Shell& shell) { return Result::success(shell.state.current_workspace.get()); }

}  // namespace lumenor::wm
