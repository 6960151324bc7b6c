#pragma once
// The Win32 numbers the shell uses, defined once so that the core and the sim speak the
// same values as user32. Named in our own style, so that no <windows.h> macro can reach them
// and a file may include the two in any order.
#include <cstdint>

namespace lumenor::win {

using Hwnd = std::uint64_t;  // HWND as an integer: 0 is no window
using Pid = std::uint32_t;
using Tid = std::uint32_t;

// SetWindowPos's hWndInsertAfter: HWND_TOP, HWND_BOTTOM, HWND_TOPMOST, HWND_NOTOPMOST.
namespace insert_after {
inline constexpr Hwnd top = 0;
inline constexpr Hwnd bottom = 1;
inline constexpr Hwnd topmost = static_cast<Hwnd>(-1);
inline constexpr Hwnd not_topmost = static_cast<Hwnd>(-2);
}  // namespace insert_after

// SetWindowPos flags (SWP_*).
namespace swp {
inline constexpr std::uint32_t no_size = 0x0001;
inline constexpr std::uint32_t no_move = 0x0002;
inline constexpr std::uint32_t no_z_order = 0x0004;
inline constexpr std::uint32_t no_activate = 0x0010;
inline constexpr std::uint32_t frame_changed = 0x0020;
inline constexpr std::uint32_t show_window = 0x0040;
inline constexpr std::uint32_t hide_window = 0x0080;
}  // namespace swp

// ShowWindow commands (SW_*).
namespace sw {
inline constexpr int hide = 0;
inline constexpr int show_normal = 1;
inline constexpr int show_minimized = 2;
inline constexpr int show_no_activate = 4;
inline constexpr int show = 5;
inline constexpr int minimize = 6;
inline constexpr int show_min_no_active = 7;
inline constexpr int restore = 9;
}  // namespace sw

// GetWindowLongPtr indexes (GWL_*).
namespace gwl {
inline constexpr int style = -16;
inline constexpr int ex_style = -20;
}  // namespace gwl

// Window styles (WS_*).
namespace ws {
inline constexpr std::uint32_t popup = 0x80000000;
inline constexpr std::uint32_t minimize = 0x20000000;
inline constexpr std::uint32_t visible = 0x10000000;
inline constexpr std::uint32_t clip_siblings = 0x04000000;
inline constexpr std::uint32_t maximize = 0x01000000;
inline constexpr std::uint32_t caption = 0x00C00000;  // WS_BORDER | WS_DLGFRAME
inline constexpr std::uint32_t border = 0x00800000;
inline constexpr std::uint32_t dlg_frame = 0x00400000;
inline constexpr std::uint32_t sys_menu = 0x00080000;
inline constexpr std::uint32_t thick_frame = 0x00040000;
inline constexpr std::uint32_t minimize_box = 0x00020000;
inline constexpr std::uint32_t maximize_box = 0x00010000;
inline constexpr std::uint32_t overlapped_window =
    caption | sys_menu | thick_frame | minimize_box | maximize_box;
}  // namespace ws

// Extended window styles (WS_EX_*).
namespace ws_ex {
inline constexpr std::uint32_t dlg_modal_frame = 0x00000001;
inline constexpr std::uint32_t tool_window = 0x00000080;
inline constexpr std::uint32_t window_edge = 0x00000100;
inline constexpr std::uint32_t static_edge = 0x00020000;
inline constexpr std::uint32_t app_window = 0x00040000;
}  // namespace ws_ex

// GetSystemMetrics indexes (SM_*).
namespace sm {
inline constexpr int cx_screen = 0;
inline constexpr int cy_screen = 1;
inline constexpr int cx_min_track = 34;
inline constexpr int cy_min_track = 35;
inline constexpr int x_virtual_screen = 76;
inline constexpr int y_virtual_screen = 77;
inline constexpr int cx_virtual_screen = 78;
inline constexpr int cy_virtual_screen = 79;
}  // namespace sm

// CreateProcess's CREATE_NO_WINDOW.
inline constexpr std::uint32_t create_no_window = 0x08000000;
// The registry's KEY_WRITE access.
inline constexpr std::uint32_t key_write = 0x20006;

}  // namespace lumenor::win
