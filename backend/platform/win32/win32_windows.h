#pragma once
#include "platform/windows_api.h"

namespace lumenor::win32 {

class Win32Windows final : public WindowsApi {
 public:
  bool set_window_pos(win::Hwnd h, win::Hwnd insert_after, int x, int y, int cx, int cy,
                      std::uint32_t flags) override;
  bool show_window(win::Hwnd h, int cmd) override;
  bool is_window(win::Hwnd h) override;
  bool is_window_visible(win::Hwnd h) override;
  bool is_iconic(win::Hwnd h) override;
  std::optional<WindowSize> client_size(win::Hwnd h) override;
  std::optional<WindowRect> window_rect(win::Hwnd h) override;
  int system_metrics(int index) override;
  std::int64_t get_window_long(win::Hwnd h, int index) override;
  std::optional<std::int64_t> set_window_long(win::Hwnd h, int index, std::int64_t value) override;
  std::vector<win::Hwnd> enum_windows() override;
  std::string window_text(win::Hwnd h) override;
  std::string class_name(win::Hwnd h) override;
  win::Hwnd foreground_window() override;
  bool set_foreground_window(win::Hwnd h) override;
  bool allow_set_foreground_window(win::Pid pid) override;
  ThreadProcess window_thread_process(win::Hwnd h) override;
  win::Tid current_thread_id() override;
  bool answers(win::Hwnd h) override;
  bool post_close(win::Hwnd h) override;
};

}  // namespace lumenor::win32
