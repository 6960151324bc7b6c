#include "window_manager/primitives.h"

#include "text/text.h"
#include "window_manager/plan.h"

namespace lumenor::wm {

using namespace win;

namespace {

constexpr int kParkOffset = -32000;

}  // namespace

void park(WindowsApi& windows, Hwnd h) {
  // Read afresh each time: the virtual screen moves when a monitor comes or goes.
  const int vx = windows.system_metrics(win::sm::x_virtual_screen);
  const int vy = windows.system_metrics(win::sm::y_virtual_screen);
  windows.set_window_pos(h, win::insert_after::bottom, vx + kParkOffset, vy + kParkOffset, 0, 0,
                         win::swp::no_size | win::swp::no_activate);
}

void unpark(WindowsApi& windows, Hwnd h) {
  const int vx = windows.system_metrics(win::sm::x_virtual_screen);
  const int vy = windows.system_metrics(win::sm::y_virtual_screen);
  const auto r = windows.window_rect(h);
  // Half the offset: no monitor reaches that far left or up of the virtual screen's corner.
  if (!r || (r->x > vx + kParkOffset / 2 && r->y > vy + kParkOffset / 2)) return;
  windows.set_window_pos(h, 0, vx, vy, 0, 0,
                         win::swp::no_size | win::swp::no_z_order | win::swp::no_activate);
}

void place(WindowsApi& windows, Hwnd h, const SlotRect& r) {
  windows.set_window_pos(h, win::insert_after::top, r.x, r.y, r.w, r.h, win::swp::no_activate);
}

void raise_main_window(const Desktop& desktop) {
  apply(desktop.windows, desktop.main_lowered, {{Step::raise_main, desktop.main.value_or(0)}});
}

bool bring_to_foreground(WindowsApi& windows, Hwnd h) {
  if (windows.foreground_window() == h) return true;
  // No borrowing of the foreground thread's input: with it the call waits for that thread,
  // for ever when its program hangs. A hung window itself is left where it is.
  if (!windows.answers(h)) return false;
  return windows.set_foreground_window(h) && windows.foreground_window() == h;
}

// The needles are ASCII and no non-ASCII capital lower-cases to a plain ASCII letter of them,
// so ASCII lower-casing decides exactly as full Unicode lower-casing would.
bool is_input_method_title(const std::string& title) {
  const std::string lower = text::to_lower_ascii(title);
  return lower.find("msctfime") != std::string::npos || lower.find("default ime") != std::string::npos ||
         lower == "ime";
}

bool usable_window(WindowsApi& windows, Hwnd h) {
  return windows.is_window(h) && !is_input_method_title(windows.window_text(h));
}

}  // namespace lumenor::wm
