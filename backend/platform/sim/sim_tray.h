#pragma once
// The tray seam in memory: the messages sent back are recorded, icons are pixels given by
// handle, app-bar answers land in a table by shared-memory handle, and the work area is a value.
#include <map>
#include <mutex>
#include <vector>

#include "platform/tray_api.h"
#include "platform/windows_api.h"

namespace lumenor::sim {

struct TraySend {
  win::Hwnd hwnd = 0;
  std::uint32_t message = 0;
  std::uint64_t wparam = 0;
  std::int64_t lparam = 0;
  bool operator==(const TraySend&) const = default;
};

class SimTray final : public TrayApi {
 public:
  // Messages reach a window only while windows says it exists.
  SimTray(WindowsApi& windows, ScreenRect monitor = {0, 0, 1920, 1080});

  // As Shell_NotifyIcon or SHAppBarMessage do: the tray window's answer, 0 while none is attached.
  std::int64_t deliver(win::Hwnd sender, std::uint64_t dw_data, const std::vector<std::uint8_t>& bytes);
  // The programs that re-add their icons when told the taskbar is there.
  void on_taskbar_created(std::function<void()> listener);
  void set_icon(std::uint64_t hicon, IconPixels pixels);
  // What a program does with the messages its window is sent (called outside the lock).
  using Receiver = std::function<void(std::uint32_t message, std::uint64_t wparam, std::int64_t lparam)>;
  void on_message(win::Hwnd h, Receiver receiver);
  std::vector<TraySend> sends();
  void clear_sends();
  std::optional<AppBarAnswer> answer(std::uint64_t shared_memory);
  int taskbar_created_count();

  bool open() override { return true; }
  void attach(Sink sink) override;
  void close() override { attach({}); }
  bool send_notify(win::Hwnd h, std::uint32_t message, std::uint64_t wparam, std::int64_t lparam) override;
  std::optional<IconPixels> icon_pixels(std::uint64_t hicon) override;
  bool write_app_bar_answer(std::uint64_t shared_memory, win::Pid pid, const AppBarAnswer& answer) override;
  ScreenRect primary_monitor() override;
  std::optional<ScreenRect> work_area() override;
  bool set_work_area(const ScreenRect& rc) override;
  win::Hwnd tray_window() override { return kTrayWindow; }

  static constexpr win::Hwnd kTrayWindow = 0x7A7;

 private:
  WindowsApi& windows_;
  const ScreenRect monitor_;
  std::mutex mutex_;
  Sink sink_;
  std::vector<std::function<void()>> created_listeners_;
  int created_ = 0;
  std::map<std::uint64_t, IconPixels> icons_;
  std::map<win::Hwnd, Receiver> receivers_;
  std::vector<TraySend> sends_;
  std::map<std::uint64_t, AppBarAnswer> answers_;
  ScreenRect work_area_;
};

}  // namespace lumenor::sim
