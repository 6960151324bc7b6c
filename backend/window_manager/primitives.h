#pragma once
#include <string>

#include "shell/shell.h"

namespace lumenor::wm {

// Off-screen at (vx - 32000, vy - 32000), bottom of the z-order, size and visibility kept.
void park(Shell& shell, win::Hwnd h);
// Moved and sized to r and raised, without activation.
void place(Shell& shell, win::Hwnd h, const SlotRect& r);
// Z-order of the main window; nothing is sent when the lowered flag already says so.
void raise_main_window(Shell& shell);
void lower_main_window(Shell& shell);
// True when h is the foreground window afterwards.
bool bring_to_foreground(WindowsApi& windows, win::Hwnd h);
bool bring_to_foreground(Shell& shell, win::Hwnd h);
// The window exists and is not an input-method window.
bool usable_window(Shell& shell, win::Hwnd h);
bool is_input_method_title(const std::string& title);

}  // namespace lumenor::wm
