#pragma once
#include <optional>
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
bool bring_to_foreground(Shell& shell, win::Hwnd h);
// The window exists and is not an input-method window.
bool usable_window(Shell& shell, win::Hwnd h);
bool is_input_method_title(const std::string& title);

// Hides every managed window and every IDE window of every workspace, custom-page
// instances excepted; the main window's z-order is left alone.
void hide_all_external_windows(Shell& shell);
// Parks or hides the windows of every workspace but keep (all of them when keep is none).
void hide_other_workspaces(Shell& shell, std::optional<std::uint8_t> keep);

}  // namespace lumenor::wm
