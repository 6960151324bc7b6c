#pragma once
// The tray seam on Win32: a window of class Shell_TrayWnd on a thread of its own, so programs'
// Shell_NotifyIcon and SHAppBarMessage calls are answered whatever the main thread is doing.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/tray_api.h"

namespace lumenor::win32 {

class Win32Tray final : public TrayApi {
 public:
  Win32Tray() = default;
  ~Win32Tray() override;
  Win32Tray(const Win32Tray&) = delete;
  Win32Tray& operator=(const Win32Tray&) = delete;

  // Creates the window (before Explorer is ended, so no icon is lost in between); requests
  // are refused until attach().
  bool open() override;
  void attach(Sink sink) override;
  void close() override;
  bool send_notify(win::Hwnd h, std::uint32_t message, std::uint64_t wparam, std::int64_t lparam) override;
  std::optional<IconPixels> icon_pixels(std::uint64_t hicon) override;
  bool write_app_bar_answer(std::uint64_t shared_memory, win::Pid pid, const AppBarAnswer& answer) override;
  ScreenRect primary_monitor() override;
  std::optional<ScreenRect> work_area() override;
  bool set_work_area(const ScreenRect& rc) override;
  win::Hwnd tray_window() override;

  // The window procedure's way in.
  std::int64_t deliver(win::Hwnd sender, std::uint64_t dw_data, const void* data, std::size_t size);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  Sink sink_;
  win::Hwnd window_ = 0;
  bool started_ = false;
  bool ended_ = false;
  std::thread thread_;
};

}  // namespace lumenor::win32
