#pragma once
// The notification area the shell hosts: the icons programs add with Shell_NotifyIcon, their
// balloons, the app bars of SHAppBarMessage and the work area they leave to other windows.
// Requests arrive as the bytes of WM_COPYDATA; everything said back goes through the seam's
// SendNotifyMessage, outside the lock, so a hung program never holds up the shell.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/host.h"
#include "platform/process_api.h"
#include "platform/tray_api.h"
#include "platform/windows_api.h"
#include "text/expected.h"
#include "tray/copydata.h"

namespace lumenor::tray {

struct IconView {
  std::string id;
  win::Pid pid = 0;
  std::string image;
  std::string tip;
  std::string icon;  // a PNG data URL, or ""
  bool hidden = false;
  bool operator==(const IconView&) const = default;
};

struct BalloonView {
  std::string id;
  std::string title;
  std::string text;
  std::string kind;  // "none", "info", "warning", "error" or "user"
  bool operator==(const BalloonView&) const = default;
};

Json to_json(const IconView& icon);
Json to_json(const BalloonView& balloon);

// The notification messages and mouse messages the host sends back.
namespace msg {
inline constexpr std::uint32_t mouse_move = 0x200, lbutton_down = 0x201, lbutton_up = 0x202,
                               lbutton_dblclk = 0x203, rbutton_down = 0x204, rbutton_up = 0x205,
                               rbutton_dblclk = 0x206, mbutton_down = 0x207, mbutton_up = 0x208,
                               mbutton_dblclk = 0x209, context_menu = 0x7B;
inline constexpr std::uint32_t nin_select = 0x400, nin_balloon_show = 0x402, nin_balloon_hide = 0x403,
                               nin_balloon_timeout = 0x404, nin_balloon_user_click = 0x405,
                               nin_popup_open = 0x406, nin_popup_close = 0x407;
}  // namespace msg

namespace abm {
inline constexpr std::uint32_t new_ = 0, remove = 1, query_pos = 2, set_pos = 3, get_state = 4,
                               get_taskbar_pos = 5, activate = 6, get_autohide_bar = 7, set_autohide_bar = 8,
                               window_pos_changed = 9, set_state = 0xA, get_autohide_bar_ex = 0xB,
                               set_autohide_bar_ex = 0xC;
}
inline constexpr std::uint32_t kAbnPosChanged = 1;
inline constexpr std::uint32_t kAbeTop = 1;
inline constexpr std::uint32_t kAbsAlwaysOnTop = 2;

// How long a balloon shows, whatever the program asks, and the pause between two.
inline constexpr std::chrono::seconds kBalloonMin{10}, kBalloonMax{30}, kBalloonGap{2};
// How often icons of ended processes and gone windows are looked for.
inline constexpr std::chrono::milliseconds kSweepPeriod{750};

class Tray {
 public:
  using IconEncoder = std::function<std::string(IconPixels)>;
  Tray(TrayApi& api, WindowsApi& windows, ProcessApi& processes, Clock& clock, Host& host);

  // Turns a copied icon into a data URL; without one, icons show as "".
  void set_icon_encoder(IconEncoder encoder);
  // A WM_COPYDATA from sender; the value the window procedure answers (what Shell_NotifyIcon
  // and SHAppBarMessage return to the program).
  std::int64_t on_copydata(win::Hwnd sender, std::uint64_t dw_data, std::span<const std::uint8_t> bytes);

  std::vector<IconView> list();
  // A click where the UI drew the icon, sent on as the icon's version says.
  Status click(const std::string& id, const std::string& button, bool double_click, int x, int y);
  // The pointer came onto the icon (enter) or left it.
  Status hover(const std::string& id, bool enter, int x, int y);
  // The user clicked the balloon's notification.
  Status balloon_click(const std::string& id);
  // The UI's top bar in physical pixels; the work area follows it.
  void report_bar(const ScreenRect& bar);
  std::optional<ScreenRect> bar();
  // Balloon times, and on its period the sweep of dead icons; the shell's sweep runs it.
  void tick();
  // The whole screen again as the work area, if the shell changed it.
  void restore_work_area();

 private:
  struct Icon {
    std::string id;
    win::Hwnd hwnd = 0;
    std::uint32_t uid = 0;
    std::optional<Guid> guid;
    std::uint32_t callback = 0;
    std::uint32_t version = 0;
    std::uint32_t state = 0;
    std::uint64_t hicon = 0;
    std::string tip;
    std::string icon;
    win::Pid pid = 0;
    std::string image;
    std::optional<std::pair<int, int>> anchor;  // where the UI last drew it, from a click
  };
  struct Balloon {
    BalloonView view;
    std::chrono::milliseconds timeout{0};
  };
  struct Send {
    win::Hwnd hwnd;
    std::uint32_t message;
    std::uint64_t wparam;
    std::int64_t lparam;
    std::string icon_id;  // to drop when the window is gone; "" for app bars
  };
  struct AppBar {
    win::Hwnd hwnd = 0;
    std::uint32_t callback = 0;
    std::uint32_t edge = 0;
    std::optional<ScreenRect> rc;
  };
  struct Outcome {
    std::int64_t result = 0;
    std::vector<Send> sends;
    bool changed = false;
    bool work_area = false;
  };

  std::int64_t notify(win::Hwnd sender, NotifyRequest r);
  std::int64_t app_bar(const AppBarRequest& r);
  std::int64_t icon_rect(const IconRectRequest& r);
  std::vector<Icon>::iterator find_locked(const NotifyRequest& r);
  void apply_fields_locked(Icon& icon, const NotifyRequest& r, const std::string& url, Outcome& out);
  void queue_balloon_locked(const Icon& icon, const NotifyRequest& r, Outcome& out);
  void drop_balloons_locked(const std::string& id, Outcome& out);
  Send to_icon_locked(const Icon& icon, std::uint32_t event, int x = 0, int y = 0) const;
  std::string icon_url(const NotifyRequest& r, const std::optional<std::string>& shared);
  ScreenRect query_pos_locked(win::Hwnd hwnd, ScreenRect rc, std::uint32_t edge) const;
  std::optional<ScreenRect> work_area_locked() const;
  void finish(Outcome out);

  TrayApi& api_;
  WindowsApi& windows_;
  ProcessApi& processes_;
  Clock& clock_;
  Host& host_;
  std::mutex mutex_;
  IconEncoder encoder_;
  std::vector<Icon> icons_;  // in the order they were added
  std::uint64_t next_id_ = 1;
  std::deque<Balloon> balloons_;
  std::optional<Balloon> shown_;
  Clock::Duration shown_until_{};
  Clock::Duration next_balloon_{};
  Clock::Duration next_sweep_{};
  std::vector<AppBar> app_bars_;
  std::optional<ScreenRect> bar_;
  std::optional<ScreenRect> applied_work_area_;
};

}  // namespace lumenor::tray
