/*
 * Plays the window manager in memory: one vector holds the windows, top of the z-order first, and
 * calls read or change it, the foreground handle and the call log under mutex_. Calls that would
 * wait on a window's own thread pass wait_while_hung first, which has a lock of its own, so a
 * stuck caller leaves the rest of the desktop usable. The private helpers find, record, raise and
 * remove take no lock and rely on the caller holding mutex_. The resize listener runs once that
 * lock is released.
 */
#include "platform/sim/sim_desktop.h"

#include <algorithm>

namespace lumenor::sim {

using namespace win;

namespace {

// The smallest size a framed window can take, with the metrics below.
constexpr int kMinTrackWidth = 116;
// Two 4-pixel sides and the 19-pixel caption of a sizable window, so its client height can shrink
// to exactly 0.
constexpr int kMinTrackHeight = 27;

// The non-client area user32 draws with its classic metrics at 96 DPI (as Wine does): an outer
// edge, the sizing border and a line on each side, and the caption bar above.
struct Frame {
  int side = 0;
  int caption = 0;
};

// Adds the edge, sizing border and line up per side. A window with WS_CAPTION and WS_THICKFRAME
// gets 2 + 1 + 1 = 4 a side and a caption of 19, so 800 x 600 outside leaves 792 x 573 for the
// client.
Frame frame_of(const SimWindow& w) {
  Frame f;
  const bool modal = w.ex_style & win::ws_ex::dlg_modal_frame;
  if (modal || (w.style & (win::ws::thick_frame | win::ws::dlg_frame)))
    f.side = 2;
  else if (w.ex_style & win::ws_ex::static_edge)
    f.side = 1;
  if (w.style & win::ws::thick_frame) f.side += 1;
  if (modal || (w.style & (win::ws::border | win::ws::dlg_frame))) f.side += 1;
  // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits must be set; one alone gives an
  // edge but no caption bar.
  if ((w.style & win::ws::caption) == win::ws::caption) f.caption = 19;
  return f;
}

}  // namespace

win::Hwnd SimDesktop::open(SimWindow w) {
  std::lock_guard lock(mutex_);
  // Any handle the caller filled in is overwritten. Numbers only go up, so a destroyed window's
  // handle does not come to name a later one.
  w.handle = next_handle_;
  next_handle_ += 0x10;
  if (w.thread == 0) w.thread = w.pid + 1;
  // The new window goes on top of the z-order but does not become the foreground window.
  windows_.insert(windows_.begin(), w);
  return w.handle;
}

void SimDesktop::destroy(win::Hwnd h) {
  std::lock_guard lock(mutex_);
  remove(h);
}

SimWindow SimDesktop::window(win::Hwnd h) const {
  std::lock_guard lock(mutex_);
  for (const auto& w : windows_)
    if (w.handle == h) return w;
  return {};
}

std::vector<SimCall> SimDesktop::calls() const {
  std::lock_guard lock(mutex_);
  return calls_.recent();
}

void SimDesktop::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void SimDesktop::set_calling_thread(win::Tid t) {
  std::lock_guard lock(mutex_);
  calling_thread_ = t;
}

void SimDesktop::set_recording(bool on) {
  std::lock_guard lock(mutex_);
  recording_ = on;
}

void SimDesktop::on_resize(std::function<void(win::Hwnd)> listener) {
  std::lock_guard lock(mutex_);
  resize_listener_ = std::move(listener);
}

void SimDesktop::hang(win::Hwnd h, bool still_answers) {
  std::lock_guard lock(hung_mutex_);
  hung_.insert(h);
  // Affects answers() only; calls that wait on the window block either way.
  if (still_answers) answering_.insert(h);
}

void SimDesktop::resume(win::Hwnd h) {
  {
    std::lock_guard lock(hung_mutex_);
    hung_.erase(h);
    answering_.erase(h);
  }
  // One condition variable serves every hung window, so all waiters wake and each checks its own
  // handle again.
  hung_changed_.notify_all();
}

std::size_t SimDesktop::blocked_calls() const {
  std::lock_guard lock(hung_mutex_);
  return blocked_;
}

// Call it before taking mutex_, or one hung window would stall every other call. The count rises
// under the same lock the wait releases, so a test that sees it in blocked_calls() knows the
// caller is already waiting.
void SimDesktop::wait_while_hung(win::Hwnd h) {
  std::unique_lock lock(hung_mutex_);
  if (!hung_.count(h)) return;
  ++blocked_;
  hung_changed_.wait(lock, [&] { return !hung_.count(h); });
  --blocked_;
}

// The pointer goes into windows_ and holds only until the vector is next changed or reordered.
SimWindow* SimDesktop::find(win::Hwnd h) {
  auto it = std::find_if(windows_.begin(), windows_.end(), [h](const SimWindow& w) { return w.handle == h; });
  return it == windows_.end() ? nullptr : &*it;
}

void SimDesktop::record(std::string fn, win::Hwnd h, std::vector<std::int64_t> args) {
  if (recording_) calls_.add({std::move(fn), h, std::move(args)});
}

// h must be an open window, since it + 1 needs a real element. Raising C in A B C gives C A B.
void SimDesktop::raise(win::Hwnd h) {
  auto it = std::find_if(windows_.begin(), windows_.end(), [h](const SimWindow& w) { return w.handle == h; });
  std::rotate(windows_.begin(), it, it + 1);
}

void SimDesktop::remove(win::Hwnd h) {
  std::erase_if(windows_, [h](const SimWindow& w) { return w.handle == h; });
  // No other window is promoted; the foreground stays 0 until a later call sets it.
  if (foreground_ == h) foreground_ = 0;
}

bool SimDesktop::set_window_pos(win::Hwnd h, win::Hwnd insert_after, int x, int y, int cx, int cy,
                                std::uint32_t flags) {
  wait_while_hung(h);
  std::function<void(win::Hwnd)> notify;
  {
    std::lock_guard lock(mutex_);
    // Logged after the wait and before the lookup: a blocked call appears once it is resumed, and
    // a call on an unknown handle appears too.
    record("SetWindowPos", h,
           {static_cast<std::int64_t>(insert_after), x, y, cx, cy, static_cast<std::int64_t>(flags)});
    SimWindow* w = find(h);
    if (!w) return false;
    if (!(flags & win::swp::no_move)) {
      w->x = x;
      w->y = y;
    }
    if (!(flags & win::swp::no_size)) {
      // DefWindowProc keeps a sizable or overlapped window no smaller than its frame needs.
      if ((w->style & win::ws::thick_frame) || !(w->style & win::ws::popup)) {
        cx = std::max(cx, kMinTrackWidth);
        cy = std::max(cy, kMinTrackHeight);
      }
      // Compared after the clamp: a sizable window already at 116 x 27 and asked for 50 x 10 keeps
      // its size and notifies nobody.
      if (w->width != cx || w->height != cy) notify = resize_listener_;
      w->width = cx;
      w->height = cy;
    }
    if (flags & win::swp::show_window) w->style |= win::ws::visible;
    if (flags & win::swp::hide_window) w->style &= ~win::ws::visible;
    if (!(flags & win::swp::no_activate)) foreground_ = h;
    // The z-order comes last because reordering windows_ leaves w pointing at another window's
    // slot.
    if (!(flags & win::swp::no_z_order)) {
      auto it =
          std::find_if(windows_.begin(), windows_.end(), [h](const SimWindow& v) { return v.handle == h; });
      // Topmost is treated as plain top: no separate band is kept, so a window raised later goes
      // above it.
      if (insert_after == win::insert_after::top || insert_after == win::insert_after::topmost) {
        raise(h);
      } else if (insert_after == win::insert_after::bottom) {
        std::rotate(it, it + 1, windows_.end());
      } else if (insert_after != win::insert_after::not_topmost && insert_after != h) {
        // Copied because the erase destroys the original. Placing A after B in A B C leaves B C,
        // then gives B A C; an unknown insert_after puts the window at the bottom.
        SimWindow moved = *it;
        windows_.erase(it);
        auto after = std::find_if(windows_.begin(), windows_.end(),
                                  [&](const SimWindow& v) { return v.handle == insert_after; });
        windows_.insert(after == windows_.end() ? after : after + 1, moved);
      }
    }
  }
  // mutex_ is not recursive, so a listener that asks for the new client size would deadlock if
  // called under it.
  if (notify) notify(h);
  return true;
}

// Returns whether the window exists, not whether it was visible before.
bool SimDesktop::show_window(win::Hwnd h, int cmd) {
  wait_while_hung(h);
  std::lock_guard lock(mutex_);
  record("ShowWindow", h, {cmd});
  SimWindow* w = find(h);
  if (!w) return false;
  switch (cmd) {
    case win::sw::hide:
      w->style &= ~win::ws::visible;
      if (foreground_ == h) foreground_ = 0;
      break;
    case win::sw::minimize:
    case win::sw::show_minimized:
    case win::sw::show_min_no_active:
      // A minimised window still counts as visible, so is_window_visible and is_iconic are both
      // true for it.
      w->style |= win::ws::visible | win::ws::minimize;
      if (foreground_ == h) foreground_ = 0;
      break;
    case win::sw::show_no_activate:
      w->style = (w->style | win::ws::visible) & ~win::ws::minimize;
      break;
    case win::sw::show:
      // Leaves WS_MINIMIZE alone: a minimised window becomes foreground but stays minimised,
      // unlike with the default case.
      w->style |= win::ws::visible;
      foreground_ = h;
      break;
    default:  // SW_RESTORE, SW_SHOWNORMAL and the other showing commands
      w->style = (w->style | win::ws::visible) & ~win::ws::minimize;
      foreground_ = h;
      break;
  }
  return true;
}

bool SimDesktop::is_window(win::Hwnd h) {
  std::lock_guard lock(mutex_);
  return find(h) != nullptr;
}

bool SimDesktop::is_window_visible(win::Hwnd h) {
  std::lock_guard lock(mutex_);
  const SimWindow* w = find(h);
  return w && (w->style & win::ws::visible);
}

bool SimDesktop::is_iconic(win::Hwnd h) {
  std::lock_guard lock(mutex_);
  const SimWindow* w = find(h);
  return w && (w->style & win::ws::minimize);
}

std::optional<WindowSize> SimDesktop::client_size(win::Hwnd h) {
  std::lock_guard lock(mutex_);
  const SimWindow* w = find(h);
  if (!w) return std::nullopt;
  if (w->style & win::ws::minimize) return WindowSize{};  // only the icon's caption is left
  const Frame f = frame_of(*w);
  return WindowSize{std::max(0, w->width - 2 * f.side), std::max(0, w->height - 2 * f.side - f.caption)};
}

std::optional<WindowRect> SimDesktop::window_rect(win::Hwnd h) {
  std::lock_guard lock(mutex_);
  const SimWindow* w = find(h);
  if (!w) return std::nullopt;
  return WindowRect{w->x, w->y, w->width, w->height};
}

int SimDesktop::system_metrics(int index) {
  std::lock_guard lock(mutex_);
  switch (index) {
    case win::sm::cx_screen:
      return screen_.width;
    case win::sm::cx_virtual_screen:
      // A width of 0 follows the primary screen, so a set_screen that gives only width changes
      // both metrics.
      return screen_.virtual_width ? screen_.virtual_width : screen_.width;
    case win::sm::cy_screen:
      return screen_.height;
    case win::sm::cy_virtual_screen:
      return screen_.virtual_height ? screen_.virtual_height : screen_.height;
    case win::sm::cx_min_track:
      return kMinTrackWidth;
    case win::sm::cy_min_track:
      return kMinTrackHeight;
    case win::sm::x_virtual_screen:
      return screen_.virtual_x;
    case win::sm::y_virtual_screen:
      return screen_.virtual_y;
    default:
      return 0;
  }
}

std::int64_t SimDesktop::get_window_long(win::Hwnd h, int index) {
  std::lock_guard lock(mutex_);
  const SimWindow* w = find(h);
  if (!w) return 0;
  // Widened from unsigned bits, so a style with WS_POPUP (0x80000000) comes back positive.
  return index == win::gwl::style ? w->style : index == win::gwl::ex_style ? w->ex_style : 0;
}

std::optional<std::int64_t> SimDesktop::set_window_long(win::Hwnd h, int index, std::int64_t value) {
  wait_while_hung(h);
  std::lock_guard lock(mutex_);
  record("SetWindowLongPtrW", h, {index, value});
  SimWindow* w = find(h);
  if (!w || w->refuses_restyle) return std::nullopt;
  // Like user32, the window keeps the low 32 bits of a style.
  const auto bits = static_cast<std::uint32_t>(value);
  const std::uint32_t old = index == win::gwl::style ? w->style : w->ex_style;
  (index == win::gwl::style ? w->style : w->ex_style) = bits;
  // An old style of 0 is a valid result, which is why failure is an empty optional.
  return old;
}

std::vector<win::Hwnd> SimDesktop::enum_windows() {
  std::lock_guard lock(mutex_);
  std::vector<win::Hwnd> out;
  for (const auto& w : windows_) out.push_back(w.handle);
  return out;
}

std::string SimDesktop::window_text(win::Hwnd h) {
  std::lock_guard lock(mutex_);
  const SimWindow* w = find(h);
  return w ? w->title : std::string{};
}

std::string SimDesktop::class_name(win::Hwnd h) {
  std::lock_guard lock(mutex_);
  const SimWindow* w = find(h);
  return w ? w->class_name : std::string{};
}

win::Hwnd SimDesktop::foreground_window() {
  std::lock_guard lock(mutex_);
  return foreground_;
}

bool SimDesktop::set_foreground_window(win::Hwnd h) {
  std::lock_guard lock(mutex_);
  record("SetForegroundWindow", h, {});
  if (!find(h)) return false;
  // Only calls on existing windows use up a refusal. After refuse_foreground(2) two such calls
  // fail and the third succeeds.
  if (foreground_refusals_ > 0) {
    --foreground_refusals_;
    return false;
  }
  foreground_ = h;
  return true;
}

void SimDesktop::set_screen(SimScreen screen) {
  std::lock_guard lock(mutex_);
  screen_ = screen;
}

void SimDesktop::refuse_foreground(int calls) {
  std::lock_guard lock(mutex_);
  foreground_refusals_ = calls;
}

bool SimDesktop::allow_set_foreground_window(win::Pid pid) {
  std::lock_guard lock(mutex_);
  record("AllowSetForegroundWindow", 0, {pid});
  return true;
}

ThreadProcess SimDesktop::window_thread_process(win::Hwnd h) {
  std::lock_guard lock(mutex_);
  const SimWindow* w = find(h);
  if (!w) return {};
  return {w->thread, w->pid};
}

win::Tid SimDesktop::current_thread_id() {
  std::lock_guard lock(mutex_);
  return calling_thread_;
}

// The two locks are taken one after the other, never nested, so no lock order has to be kept.
bool SimDesktop::answers(win::Hwnd h) {
  {
    std::lock_guard lock(hung_mutex_);
    if (hung_.count(h) && !answering_.count(h)) return false;
  }
  std::lock_guard lock(mutex_);
  return find(h) != nullptr;
}

// True means the request was delivered, not that the window closed. It does not wait on a hung
// window, as posting a message does not block.
bool SimDesktop::post_close(win::Hwnd h) {
  std::lock_guard lock(mutex_);
  record("PostMessageW", h, {0x10});
  SimWindow* w = find(h);
  if (!w) return false;
  if (w->closes_on_request) remove(h);
  return true;
}

}  // namespace lumenor::sim
