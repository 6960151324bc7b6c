#pragma once
#include <string>

#include "shell/desktop.h"
#include "state/types.h"

namespace lumenor::wm {

// Off-screen at (vx - 32000, vy - 32000), bottom of the z-order, size and visibility kept.
void park(WindowsApi& windows, win::Hwnd h);
// A parked window back at the virtual screen's top-left corner, its size kept; any other left.
void unpark(WindowsApi& windows, win::Hwnd h);
// Moved and sized to r and raised, without activation.
void place(WindowsApi& windows, win::Hwnd h, const SlotRect& r);
// The main window on top; nothing is sent when the lowered flag already says so.
void raise_main_window(const Desktop& desktop);
// True when h is the foreground window afterwards.
bool bring_to_foreground(WindowsApi& windows, win::Hwnd h);
// The window exists and is not an input-method window.
bool usable_window(WindowsApi& windows, win::Hwnd h);
bool is_input_method_title(const std::string& title);

}  // namespace lumenor::wm
