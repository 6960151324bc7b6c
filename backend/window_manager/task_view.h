#pragma once
#include "shell/shell.h"
#include "text/result.h"

namespace lumenor::wm {

Result task_view_open(Shell& shell);
Result task_view_close(Shell& shell);
Result task_view_select(Shell& shell, std::uint8_t id);
// Win+Tab: opens the task view when it is closed, closes it when it is open.
void toggle_task_view(Shell& shell);

}  // namespace lumenor::wm
