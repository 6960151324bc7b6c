#include "window_manager/primitives.h"

#include "text/text.h"
#include "window_manager/plan.h"

namespace lumenor::wm {

using namespace win;

namespace {

void one_step(Shell& shell, Op op) { apply(shell.platform.windows, shell.main_lowered, {op}); }

}  // namespace

void park(Shell& shell, Hwnd h) { one_step(shell, {Step::park, h}); }

void place(Shell& shell, Hwnd h, const SlotRect& r) { one_step(shell, {Step::place, h, r}); }

void raise_main_window(Shell& shell) {
  one_step(shell, {Step::raise_main, shell.state.main_window().value_or(0)});
}
void lower_main_window(Shell& shell) {
  one_step(shell, {Step::lower_main, shell.state.main_window().value_or(0)});
}

bool bring_to_foreground(WindowsApi& windows, Hwnd h) {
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

bool bring_to_foreground(Shell& shell, Hwnd h) { return bring_to_foreground(shell.platform.windows, h); }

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

}  // namespace lumenor::wm
