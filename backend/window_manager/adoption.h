#pragma once
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "text/result.h"

namespace lumenor::wm {

// Marks a window as managed (WS_EX_TOOLWINDOW, off the taskbar) and shows it; with
// strip_frame its caption and borders go too. False, logged and the window left as it was,
// when it refuses (an elevated program's window): it must not be managed then.
bool adoption_restyle(const Desktop& desktop, win::Hwnd h, bool strip_frame);
inline constexpr const char* refused_restyle = "the window refused to be restyled (an elevated program?)";
// Gives a window its standard frame back, drops the managed marker and shows it where it is.
void release(const Desktop& desktop, win::Hwnd h);

// How a window leaves the shell. A custom-page instance was never restyled, so whatever the
// way it is only shown; any other window is released, asked to close, or detached (framed,
// unmarked and hidden: its program decides when to show it again).
enum class GiveBack { release, close, detach };
void give_back(const Desktop& desktop, win::Hwnd h, SlotKind kind, GiveBack how);
// At exit: every window of the workspaces released. The tables are left as they are.
// Also the main window when it is another program's (a browser's app window).
void release_all_windows(const Desktop& desktop, const std::vector<WorkspaceRef>& workspaces);
// Takes h over as a desktop application of ws, cascaded from the top-left corner, under the
// key desktop-N with N drawn from slot_counter; returns that key, none when h refuses the
// restyle.
std::optional<std::string> desktop_placement(const Desktop& desktop, std::atomic<std::uint32_t>& slot_counter,
                                             win::Hwnd h, Workspace& ws);

Result adopt_existing_windows(Shell& shell);
// A target that is a shortcut file starts as Explorer starts it (its own arguments; args is not
// used); elevated (asked by the user, after the error of a program that needs it) starts the
// program through the shell's elevation prompt.
Result launch_app(Shell& shell, std::string target, std::string args, std::optional<bool> elevated);
Result launch_and_attach(Shell& shell, std::string exe, std::vector<std::string> args, std::string proc_name,
                         std::string slot, SlotKind kind, std::uint8_t page);
Result detach_window(Shell& shell, std::string slot);
Result list_desktop_windows(Shell& shell);
Result focus_desktop_window(Shell& shell, std::string slot);
Result close_app(Shell& shell, std::string slot);

}  // namespace lumenor::wm
