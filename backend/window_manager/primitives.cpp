#include "window_manager/primitives.h"

namespace lumenor::wm {

void hide_all_external_windows(Shell& shell) {
  WindowsApi& windows = shell.platform.windows;
  for (const WorkspaceRef& ws : shell.state.snapshot()) {
    {
      auto managed = ws->windows.lock();
      for (const auto& [key, w] : *managed)
        if (w.kind != SlotKind::custom) windows.show_window(w.window, win::SW_HIDE);
    }
    auto ides = ws->ide_instances.lock();
    for (const IdeInstance& ide : *ides) windows.show_window(ide.window, win::SW_HIDE);
  }
}

}  // namespace lumenor::wm
