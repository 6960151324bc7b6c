#include "window_manager/rescue.h"

#include <map>

#include "text/text.h"
#include "window_manager/search.h"

namespace lumenor::wm {

using namespace win;

namespace {

// Bits that tell how a window is shown: ShowWindow sets them, not a restyle.
constexpr std::uint32_t kShowBits = win::ws::visible | win::ws::minimize | win::ws::maximize;

// Visibility is tested first, so a window that is both hidden and minimised is recorded as hidden.
ShowState show_state(WindowsApi& windows, Hwnd h) {
  if (!windows.is_window_visible(h)) return ShowState::hidden;
  return windows.is_iconic(h) ? ShowState::minimized : ShowState::normal;
}

bool on_screen(WindowsApi& windows, const WindowRect& r) {
  const int vx = windows.system_metrics(win::sm::x_virtual_screen);
  const int vy = windows.system_metrics(win::sm::y_virtual_screen);
  const int vw = windows.system_metrics(win::sm::cx_virtual_screen);
  const int vh = windows.system_metrics(win::sm::cy_virtual_screen);
  return r.width > 0 && r.height > 0 && r.x < vx + vw && r.x + r.width > vx && r.y < vy + vh &&
         r.y + r.height > vy;
}

}  // namespace

void give_back_entry(WindowsApi& windows, const JournalEntry& e) {
  // A hung program's window would stall the style calls; it is still moved and shown, which
  // are queued to it.
  if (windows.answers(e.window)) {
    const std::uint32_t style = window_bits(windows, e.window, win::gwl::style);
    windows.set_window_long(e.window, win::gwl::style, (e.style & ~kShowBits) | (style & kShowBits));
    windows.set_window_long(e.window, win::gwl::ex_style, e.ex_style);
  }
  std::uint32_t flags = win::swp::no_z_order | win::swp::no_activate | win::swp::frame_changed;
  std::optional<WindowRect> to;
  if (const auto now = windows.window_rect(e.window)) to = back_on_screen(windows, *now, e.rect);
  if (!to) flags |= win::swp::no_move | win::swp::no_size;
  const WindowRect r = to.value_or(WindowRect{});
  windows.set_window_pos(e.window, 0, r.x, r.y, r.width, r.height, flags);
  windows.show_window(
      e.window, e.show == ShowState::minimized ? win::sw::show_min_no_active : win::sw::show_no_activate);
}

void journal_window(RescueJournal& journal, WindowsApi& windows, ProcessApi& processes, Hwnd h) {
  if (journal.contains(h)) return;
  JournalEntry e;
  e.window = h;
  e.pid = windows.window_thread_process(h).process;
  const ProcessMap snapshot = process_snapshot(processes);
  if (const auto it = snapshot.find(e.pid); it != snapshot.end()) e.image = it->second.image;
  e.style = window_bits(windows, h, win::gwl::style);
  e.ex_style = window_bits(windows, h, win::gwl::ex_style);
  e.rect = windows.window_rect(h).value_or(WindowRect{});
  e.show = show_state(windows, h);
  journal.add(std::move(e));
}

void prune_journal(RescueJournal& journal, WindowsApi& windows) {
  for (const JournalEntry& e : journal.entries())
    if (!windows.is_window(e.window)) journal.forget(e.window);
}

std::optional<WindowRect> back_on_screen(WindowsApi& windows, const WindowRect& now,
                                         const std::optional<WindowRect>& recorded) {
  if (recorded && on_screen(windows, *recorded)) return *recorded == now ? std::nullopt : recorded;
  if (on_screen(windows, now)) return std::nullopt;
  const WindowRect size = recorded && recorded->width > 0 && recorded->height > 0 ? *recorded : now;
  return WindowRect{windows.system_metrics(win::sm::x_virtual_screen),
                    windows.system_metrics(win::sm::y_virtual_screen), size.width, size.height};
}

std::size_t give_back_journal(WindowsApi& windows, ProcessApi& processes, const Journal& journal) {
  std::map<Pid, std::string> images;
  for (const ProcessEntry& p : processes.snapshot()) images[p.pid] = p.image;
  std::size_t given = 0;
  for (const JournalEntry& e : journal.windows) {
    if (!windows.is_window(e.window) || windows.window_thread_process(e.window).process != e.pid) continue;
    // An image not known when the record was taken cannot be checked.
    const auto image = images.find(e.pid);
    if (!e.image.empty() && (image == images.end() || !text::iequals_ascii(image->second, e.image))) continue;
    give_back_entry(windows, e);
    ++given;
  }
  return given;
}

}  // namespace lumenor::wm
