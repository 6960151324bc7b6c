#pragma once
#include <vector>

#include "shell/shell.h"
#include "text/result.h"

namespace lumenor::wm {

// Makes the screen match the current workspace's current page.
void layout_pass(Shell& shell);
// Queues one layout pass on the main thread and returns at once.
void request_layout(Shell& shell);

Result report_slot_rects(Shell& shell, std::vector<SlotReport> rects);
Result hide_all_external(Shell& shell);

}  // namespace lumenor::wm
