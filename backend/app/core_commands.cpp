#include "app/core_commands.h"

#include "window_manager/primitives.h"

namespace lumenor {

Result quit_app(Shell& shell) {
  shell.host.request_exit(0);
  return Result::success();
}

// Called by the UI right before it opens a native dialog, so no hosted window covers it.
Result hide_overlays(Shell& shell) {
  wm::hide_all_external_windows(shell);
  return Result::success();
}

}  // namespace lumenor
