#pragma once
// The tray seam: the calls the notification-area host makes on the platform. The Shell_TrayWnd
// window itself feeds the core with its WM_COPYDATA bytes (tray::Tray::on_copydata).
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "platform/shell_links_api.h"
#include "platform/win32_values.h"

namespace lumenor {

struct ScreenRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const ScreenRect&) const = default;
};

// What an app-bar answer writes back into the sender's shared memory (its APPBARDATA).
struct AppBarAnswer {
  win::Hwnd hwnd = 0;
  std::uint32_t callback_message = 0;
  std::uint32_t edge = 0;
  ScreenRect rc;
  std::int64_t lparam = 0;
  bool operator==(const AppBarAnswer&) const = default;
};

class TrayApi {
 public:
  // A WM_COPYDATA to the tray window: the sender's window, dwData and the bytes; the answer.
  using Sink =
      std::function<std::int64_t(win::Hwnd sender, std::uint64_t dw_data, std::span<const std::uint8_t>)>;
  virtual ~TrayApi() = default;
  // Makes the tray window, which refuses requests until attach(); false when it cannot be made.
  virtual bool open() = 0;
  // From now on the tray window's requests go to sink (before, they are refused); programs are
  // then told with TaskbarCreated to add their icons again. An empty sink detaches.
  virtual void attach(Sink sink) = 0;
  // Detaches and takes the tray window away, so that Explorer's own taskbar can take its place.
  virtual void close() = 0;
  // Queues the message without waiting for the window; false when the window is gone.
  virtual bool send_notify(win::Hwnd h, std::uint32_t message, std::uint64_t wparam, std::int64_t lparam) = 0;
  // A copy of the program's icon as pixels; none when the handle is no icon.
  virtual std::optional<IconPixels> icon_pixels(std::uint64_t hicon) = 0;
  // Writes the answer into the memory the sender shared; false when it cannot be opened.
  virtual bool write_app_bar_answer(std::uint64_t shared_memory, win::Pid pid,
                                    const AppBarAnswer& answer) = 0;
  // The primary monitor in physical pixels, and its work area.
  virtual ScreenRect primary_monitor() = 0;
  virtual std::optional<ScreenRect> work_area() = 0;
  // SPI_SETWORKAREA with SPIF_SENDCHANGE.
  [[nodiscard]] virtual bool set_work_area(const ScreenRect& rc) = 0;
  // The host's own Shell_TrayWnd, for answers that name the taskbar; 0 when there is none.
  virtual win::Hwnd tray_window() = 0;
};

}  // namespace lumenor
