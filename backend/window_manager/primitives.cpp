#include "window_manager/primitives.h"

#include "text/text.h"

namespace lumenor::wm {

using namespace win;

namespace {

constexpr int kParkOffset = -32000;

void set_main_lowered(Shell& shell, bool bottom) {
  if (shell.main_lowered.exchange(bottom) == bottom) return;
  const auto main = shell.state.main_window();
  if (!main) return;
  shell.platform.windows.set_window_pos(*main, bottom ? HWND_BOTTOM : HWND_TOP, 0, 0, 0, 0,
                                        SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
}

}  // namespace

void park(Shell& shell, Hwnd h) {
  WindowsApi& windows = shell.platform.windows;
  const int vx = windows.system_metrics(SM_XVIRTUALSCREEN);
  const int vy = windows.system_metrics(SM_YVIRTUALSCREEN);
  windows.set_window_pos(h, HWND_BOTTOM, vx + kParkOffset, vy + kParkOffset, 0, 0,
                         SWP_NOSIZE | SWP_NOACTIVATE);
}

void place(Shell& shell, Hwnd h, const SlotRect& r) {
  shell.platform.windows.set_window_pos(h, HWND_TOP, r.x, r.y, r.w, r.h, SWP_NOACTIVATE);
}

void raise_main_window(Shell& shell) { set_main_lowered(shell, false); }
void lower_main_window(Shell& shell) { set_main_lowered(shell, true); }

bool bring_to_foreground(Shell& shell, Hwnd h) {
  WindowsApi& windows = shell.platform.windows;
  const Hwnd current = windows.foreground_window();
  if (current == h) return true;
  const Tid owner = windows.window_thread_process(current).thread;
  const Tid self = windows.current_thread_id();
  bool ok = false;
  if (owner != 0 && owner != self) {
    // Borrowing the foreground thread's input state lets us take the foreground from it.
    windows.attach_thread_input(self, owner, true);
    ok = windows.set_foreground_window(h);
    windows.attach_thread_input(self, owner, false);
  } else {
    ok = windows.set_foreground_window(h);
  }
  return ok && windows.foreground_window() == h;
}

// The needles are ASCII and no non-ASCII capital lower-cases to a plain ASCII letter of them,
// so ASCII lower-casing decides exactly as full Unicode lower-casing would.
bool is_input_method_title(const std::string& title) {
  const std::string lower = text::to_lower_ascii(title);
  return lower.find("msctfime") != std::string::npos || lower.find("default ime") != std::string::npos ||
         lower == "ime";
}

bool usable_window(Shell& shell, Hwnd h) {
  WindowsApi& windows = shell.platform.windows;
  return windows.is_window(h) && !is_input_method_title(windows.window_text(h));
}

void hide_all_external_windows(Shell& shell) {
  WindowsApi& windows = shell.platform.windows;
  for (const WorkspaceRef& ws : shell.state.snapshot()) {
    for (const ManagedWindow& w : ws->managed_windows())
      if (w.kind != SlotKind::custom) windows.show_window(w.window, SW_HIDE);
    for (Hwnd h : ws->ide_handles()) windows.show_window(h, SW_HIDE);
  }
}

void hide_other_workspaces(Shell& shell, std::optional<std::uint8_t> keep) {
  for (const WorkspaceRef& ws : shell.state.snapshot()) {
    if (keep && ws->id == *keep) continue;
    for (const ManagedWindow& w : ws->managed_windows()) {
      if (w.kind == SlotKind::custom) continue;
      if (w.kind == SlotKind::desktop_app)
        shell.platform.windows.show_window(w.window, SW_HIDE);
      else
        park(shell, w.window);
    }
    for (Hwnd h : ws->ide_handles()) park(shell, h);
  }
}

}  // namespace lumenor::wm
