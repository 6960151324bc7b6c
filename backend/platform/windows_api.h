#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32_values.h"

namespace lumenor {

struct WindowSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The window's rectangle in screen coordinates.
struct WindowRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WindowRect&) const = default;
};

struct ThreadProcess {
  win::Tid thread = 0;  // 0 when the window does not exist
  win::Pid process = 0;
};

// One user32 call's worth of work per method; every decision lives in the core.
class WindowsApi {
 public:
  virtual ~WindowsApi() = default;
  virtual bool set_window_pos(win::Hwnd h, win::Hwnd insert_after, int x, int y, int cx, int cy,
                              std::uint32_t flags) = 0;
  // Whether the window got the request: another program's window carries it out later, so
  // this is not its visibility before, as ShowWindow answers for the caller's own windows.
  virtual bool show_window(win::Hwnd h, int cmd) = 0;
  virtual bool is_window(win::Hwnd h) = 0;
  virtual bool is_window_visible(win::Hwnd h) = 0;
  virtual bool is_iconic(win::Hwnd h) = 0;
  virtual std::optional<WindowSize> client_size(win::Hwnd h) = 0;
  virtual std::optional<WindowRect> window_rect(win::Hwnd h) = 0;
  virtual int system_metrics(int index) = 0;
  virtual std::int64_t get_window_long(win::Hwnd h, int index) = 0;
  // The value before; none when the window refuses the change (an elevated program's window:
  // user32 answers 0 with ERROR_ACCESS_DENIED).
  virtual std::optional<std::int64_t> set_window_long(win::Hwnd h, int index, std::int64_t value) = 0;
  virtual std::vector<win::Hwnd> enum_windows() = 0;  // top-level windows, top of the z-order first
  virtual std::string window_text(win::Hwnd h) = 0;   // empty when the window has no text
  virtual std::string class_name(win::Hwnd h) = 0;    // empty when the window is gone
  virtual win::Hwnd foreground_window() = 0;
  virtual bool set_foreground_window(win::Hwnd h) = 0;
  virtual bool allow_set_foreground_window(win::Pid pid) = 0;
  virtual ThreadProcess window_thread_process(win::Hwnd h) = 0;
  virtual win::Tid current_thread_id() = 0;
  // The window's thread takes its messages: false for a hung program's window (or one gone),
  // whose style and foreground calls would wait for it, possibly for ever. Waits at most a
  // short moment for a busy one.
  virtual bool answers(win::Hwnd h) = 0;
  virtual bool post_close(win::Hwnd h) = 0;
};

// A style or extended style: the 32 bits that GetWindowLongPtr answers in its low half.
inline std::uint32_t window_bits(WindowsApi& windows, win::Hwnd h, int index) {
  return static_cast<std::uint32_t>(windows.get_window_long(h, index));
}

}  // namespace lumenor
