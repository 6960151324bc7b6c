/*
 * Keeps the tray's icons, balloons and app bars, and turns requests and UI actions into an
 * Outcome: a result, messages to send and flags for what changed. Methods ending in _locked expect
 * the caller to hold mutex_, which is not recursive. The others fill the Outcome under the lock,
 * let it go and pass the Outcome to finish(), which sends, sets the work area and emits the change
 * event. A balloon waits in a queue until tick() shows it, so tick() has to run regularly. Icons
 * leave on request, after a failed send or in tick()'s sweep.
 */
#include "tray/tray.h"

#include <algorithm>

#include "platform/events.h"

namespace lumenor::tray {

namespace {

// The low four bits hold the kind and the bits above them are flags such as "no sound", so they
// are masked off first. For 0x12 the mask leaves 2, which is "warning"; 5 to 15 end up as "none".
const char* balloon_kind(std::uint32_t info_flags) {
  switch (info_flags & 0x0F) {  // NIIF_ICON_MASK
    case 1:
      return "info";
    case 2:
      return "warning";
    case 3:
      return "error";
    case 4:
      return "user";
    default:
      return "none";
  }
}

// Packs two 16-bit halves like MAKELONG, but in 64 bits, so a high half of 0x8000 or more is not
// sign-extended. A negative coordinate keeps its low 16 bits: low = -8 and high = 20 give
// 0x0014FFF8, which a receiver reads back as signed shorts.
std::uint64_t make_long(std::uint32_t low, std::uint32_t high) {
  return (low & 0xFFFFu) | (static_cast<std::uint64_t>(high & 0xFFFFu) << 16);
}

// An all-zero GUID counts as none given; callers then go by window and uid.
bool is_null(const Guid& g) {
  return std::all_of(g.begin(), g.end(), [](std::uint8_t b) { return b == 0; });
}

// Wine's 32-bit colour bits as top-down BGRA; where the icon carries no alpha, the mask gives it.
std::optional<IconPixels> pixels_of(const IconBits& bits) {
  // Other layouts give no pixels, and icon_url() then answers "".
  if (bits.bpp != 32 || bits.planes != 1) return std::nullopt;
  const std::size_t w = static_cast<std::size_t>(bits.width), h = static_cast<std::size_t>(bits.height);
  // The copy below takes exactly w * h * 4 bytes, so a shorter buffer has to be refused first; a
  // longer one is cut.
  if (bits.color.size() < w * h * 4) return std::nullopt;
  IconPixels p{bits.width,
               bits.height,
               {bits.color.begin(), bits.color.begin() + static_cast<std::ptrdiff_t>(w * h * 4)}};
  bool any_alpha = false;
  // Starts at byte 3, the alpha of the first BGRA pixel, and steps from alpha to alpha. One
  // non-zero value is enough to keep the icon's own alpha.
  for (std::size_t i = 3; i < p.bgra.size(); i += 4) any_alpha = any_alpha || p.bgra[i] != 0;
  if (!any_alpha) {
    // Mask rows hold one bit per pixel and are padded to 16 bits: a width of 16 gives 2 bytes, a
    // width of 20 gives (20 + 15) / 16 * 2 = 4.
    const std::size_t stride = (w + 15) / 16 * 2;
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        const std::size_t at = y * stride + x / 8;
        // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 of the row,
        // shifted right by 5. Pixels past the end of a short mask count as opaque.
        const bool transparent = at < bits.mask.size() && (bits.mask[at] >> (7 - x % 8) & 1);
        p.bgra[(y * w + x) * 4 + 3] = transparent ? 0 : 255;
      }
  }
  return p;
}

}  // namespace

Json to_json(const IconView& icon) {
  return {{"id", icon.id},   {"pid", icon.pid},   {"image", icon.image},
          {"tip", icon.tip}, {"icon", icon.icon}, {"hidden", icon.hidden}};
}

Json to_json(const BalloonView& b) {
  return {{"id", b.id}, {"title", b.title}, {"text", b.text}, {"kind", b.kind}};
}

Tray::Tray(TrayApi& api, WindowsApi& windows, ProcessApi& processes, Clock& clock, Host& host)
    : api_(api), windows_(windows), processes_(processes), clock_(clock), host_(host) {}

void Tray::set_icon_encoder(IconEncoder encoder) {
  std::lock_guard lock(mutex_);
  encoder_ = std::move(encoder);
}

// Bytes that do not parse answer 0, which the calling program sees as failure. The last line takes
// whatever is left to be an IconRectRequest, and std::get throws on another alternative, so a new
// kind of request needs its own branch before it.
std::int64_t Tray::on_copydata(win::Hwnd sender, std::uint64_t dw_data, std::span<const std::uint8_t> bytes) {
  auto request = parse_copydata(dw_data, bytes);
  if (!request) return 0;
  if (auto* n = std::get_if<NotifyRequest>(&*request)) return notify(sender, std::move(*n));
  if (auto* a = std::get_if<AppBarRequest>(&*request)) return app_bar(*a);
  return icon_rect(std::get<IconRectRequest>(*request));
}

// A non-zero GUID in the request is the whole key. Otherwise window and uid decide, and only among
// icons added without a GUID, so an icon that has one is not found by its uid. The iterator is
// good only while the lock is held and icons_ keeps its shape.
std::vector<Tray::Icon>::iterator Tray::find_locked(const NotifyRequest& r) {
  const win::Hwnd hwnd = handle_from_32(r.hwnd);
  const bool by_guid = (r.flags & nif::guid) && !is_null(r.guid);
  return std::find_if(icons_.begin(), icons_.end(), [&](const Icon& i) {
    if (by_guid) return i.guid == r.guid;
    return !i.guid && i.hwnd == hwnd && i.uid == r.uid;
  });
}

// Outside the lock: copying a program's icon is a call on the platform.
std::string Tray::icon_url(const NotifyRequest& r, const std::optional<std::string>& shared) {
  // The "" returned here does not wipe a stored picture, since apply_fields_locked() checks the
  // same flag before it copies the URL.
  if (!(r.flags & nif::icon)) return {};
  if (shared) return *shared;
  std::optional<IconPixels> pixels;
  if (r.icon_bits)
    pixels = pixels_of(*r.icon_bits);
  else if (r.hicon)
    pixels = api_.icon_pixels(handle_from_32(r.hicon));
  IconEncoder encoder;
  {
    // The encoder is copied under the lock, as set_icon_encoder() may replace it, and the copy is
    // called after the lock is released so that a slow encoding blocks nobody.
    std::lock_guard lock(mutex_);
    encoder = encoder_;
  }
  if (!pixels || !encoder) return {};
  return encoder(std::move(*pixels));
}

// Copies just the fields whose flag is set: a modify that carries only a tip keeps the callback,
// picture and state. The change is reported even when the new values equal the old.
void Tray::apply_fields_locked(Icon& icon, const NotifyRequest& r, const std::string& url, Outcome& out) {
  if (r.flags & nif::message) icon.callback = r.callback_message;
  if (r.flags & nif::icon) {
    icon.hicon = handle_from_32(r.hicon);
    icon.icon = url;
  }
  if (r.flags & nif::tip) icon.tip = r.tip;
  // Bits outside the mask keep their value: state 01 with r.state 10 and mask 10 becomes 11, while
  // r.state 00 with mask 01 clears the low bit.
  if (r.flags & nif::state) icon.state = (icon.state & ~r.state_mask) | (r.state & r.state_mask);
  if (r.flags & nif::info) queue_balloon_locked(icon, r, out);
  out.changed = true;
}

// An icon has at most one balloon, queued or shown. The older one goes first, so a program that
// repeats itself replaces its text instead of filling the queue, and the new one joins at the
// back.
void Tray::queue_balloon_locked(const Icon& icon, const NotifyRequest& r, Outcome& out) {
  drop_balloons_locked(icon.id, out);
  if (r.info.empty()) return;  // an empty text takes the balloon away
  const auto asked = std::chrono::milliseconds(r.timeout_or_version);
  // A request for 5000 ms is raised to 10 s and one for 60000 ms is cut to 30 s.
  const auto timeout = std::clamp<std::chrono::milliseconds>(asked, kBalloonMin, kBalloonMax);
  balloons_.push_back({{icon.id, r.info_title, r.info, balloon_kind(r.info_flags)}, timeout});
}

// Call this before the icon is erased: the hide message needs the icon's window, callback and
// version, and is left out when the id is no longer in icons_.
void Tray::drop_balloons_locked(const std::string& id, Outcome& out) {
  std::erase_if(balloons_, [&](const Balloon& b) { return b.view.id == id; });
  if (shown_ && shown_->view.id == id) {
    const auto it = std::find_if(icons_.begin(), icons_.end(), [&](const Icon& i) { return i.id == id; });
    if (it != icons_.end()) out.sends.push_back(to_icon_locked(*it, msg::nin_balloon_hide));
    shown_.reset();
    // The pause counts from the moment the shown balloon goes, so even its replacement waits for
    // tick() to pass this time.
    next_balloon_ = clock_.now() + kBalloonGap;
  }
}

// Two layouts exist. Below version 4 wparam is the uid and lparam the event. From version 4 wparam
// holds the point, and lparam the event with the uid's low 16 bits above it: uid 7 with a left
// button up at (100, 50) gives wparam 0x00320064 and lparam 0x00070202.
Tray::Send Tray::to_icon_locked(const Icon& icon, std::uint32_t event, int x, int y) const {
  if (icon.version >= 4)
    return {icon.hwnd, icon.callback, make_long(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)),
            static_cast<std::int64_t>(make_long(event, icon.uid)), icon.id};
  return {icon.hwnd, icon.callback, icon.uid, static_cast<std::int64_t>(event), icon.id};
}

// Works in two locked passes with the platform calls between them. The first pass only learns
// whether the icon exists; the second looks it up again, because another call may have added or
// removed icons meanwhile and an iterator from the first would be stale.
std::int64_t Tray::notify(win::Hwnd sender, NotifyRequest r) {
  // A request that names no window means the sender's. The handle is written back into r so that
  // both lookups use the same key.
  const win::Hwnd hwnd = r.hwnd ? handle_from_32(r.hwnd) : sender;
  r.hwnd = static_cast<std::uint32_t>(hwnd);
  // What the icon looks like is worked out before the lock: it may call the platform.
  std::optional<std::string> shared;
  bool known = false;
  {
    std::lock_guard lock(mutex_);
    known = find_locked(r) != icons_.end();
    // An icon marked as shared borrows the picture already encoded for the same window and icon
    // handle, which saves copying and encoding it again.
    if ((r.flags & nif::state) && (r.state & r.state_mask & nis::shared_icon)) {
      for (const Icon& i : icons_)
        if (i.hwnd == hwnd && i.hicon == handle_from_32(r.hicon)) shared = i.icon;
    }
  }
  // Adding a known icon or modifying an unknown one fails below, so no picture is worked out for
  // it.
  const bool needs_icon = (r.message == nim::add && !known) || (r.message == nim::modify && known);
  const std::string url = needs_icon ? icon_url(r, shared) : std::string();
  const ThreadProcess owner = r.message == nim::add ? windows_.window_thread_process(hwnd) : ThreadProcess{};
  std::string image;
  if (owner.process)
    for (const ProcessEntry& p : processes_.snapshot())
      if (p.pid == owner.process) image = p.image;

  Outcome out;
  {
    std::lock_guard lock(mutex_);
    auto it = find_locked(r);
    switch (r.message) {
      case nim::add: {
        // A duplicate or a missing window breaks out with the result still 0, and nothing is
        // changed or announced.
        if (it != icons_.end() || hwnd == 0) break;
        Icon icon;
        // The counter only goes up, so an id is not reused within this object: a UI that still
        // holds "t1" after its icon went gets an error, not another program's icon.
        icon.id = "t" + std::to_string(next_id_++);
        icon.hwnd = hwnd;
        icon.uid = r.uid;
        if ((r.flags & nif::guid) && !is_null(r.guid)) icon.guid = r.guid;
        icon.pid = owner.process;
        icon.image = image;
        apply_fields_locked(icon, r, url, out);
        icons_.push_back(std::move(icon));
        out.result = 1;
        break;
      }
      case nim::modify:
        if (it == icons_.end()) break;
        apply_fields_locked(*it, r, url, out);
        out.result = 1;
        break;
      case nim::remove:
        if (it == icons_.end()) break;
        // Goes before the erase, which invalidates the iterator and takes away the window the hide
        // message is for.
        drop_balloons_locked(it->id, out);
        icons_.erase(it);
        out.changed = true;
        out.result = 1;
        break;
      case nim::set_version:
        // The version travels in the same field as a balloon's timeout. Values 0 to 4 are
        // accepted, and the UI is not told, since IconView does not carry the version.
        if (it == icons_.end() || r.timeout_or_version > 4) break;
        it->version = r.timeout_or_version;
        out.result = 1;
        break;
      case nim::set_focus:
        out.result = it != icons_.end() ? 1 : 0;
        break;
      default:
        break;
    }
  }
  // Read before out is moved into finish().
  const std::int64_t result = out.result;
  finish(std::move(out));
  return result;
}

// Trims rc by the top bar and then by the other placed app bars, each moving only the side it is
// docked to: with a top bar from 0 to 32, a top of 0 becomes 32 and a top of 40 stays. The
// window's own bar is skipped, so setting its position again does not push it away from itself.
ScreenRect Tray::query_pos_locked(win::Hwnd hwnd, ScreenRect rc, std::uint32_t edge) const {
  (void)edge;
  const auto cut = [&](const ScreenRect& bar, std::uint32_t bar_edge) {
    switch (bar_edge) {
      case 0:
        rc.left = std::max(rc.left, bar.right);
        break;
      case 1:
        rc.top = std::max(rc.top, bar.bottom);
        break;
      case 2:
        rc.right = std::min(rc.right, bar.left);
        break;
      default:
        rc.bottom = std::min(rc.bottom, bar.top);
        break;
    }
  };
  if (bar_) cut(*bar_, kAbeTop);
  for (const AppBar& b : app_bars_)
    if (b.hwnd != hwnd && b.rc) cut(*b.rc, b.edge);
  return rc;
}

// The primary monitor less the top bar and every app bar placed on it.
std::optional<ScreenRect> Tray::work_area_locked() const {
  // Until the UI has reported its bar there is no area to give, and finish() then leaves the
  // desktop's work area alone.
  if (!bar_) return std::nullopt;
  ScreenRect monitor = api_.primary_monitor();
  // Window 0 matches no app bar, because app_bar() refuses to register it, so each placed bar is
  // counted.
  return query_pos_locked(0, monitor, kAbeTop);
}

std::int64_t Tray::app_bar(const AppBarRequest& r) {
  const win::Hwnd hwnd = handle_from_32(r.hwnd);
  const ScreenRect requested{r.rc.left, r.rc.top, r.rc.right, r.rc.bottom};
  Outcome out;
  std::optional<AppBarAnswer> answer;
  // Reads app_bars_, so it is called with the lock held. It only queues the messages; the empty
  // icon id keeps finish() from looking for an icon to drop when such a send fails.
  const auto others_moved = [&] {
    for (const AppBar& b : app_bars_)
      if (b.hwnd != hwnd && b.callback) out.sends.push_back({b.hwnd, b.callback, kAbnPosChanged, 0, ""});
    out.work_area = true;
  };
  {
    std::lock_guard lock(mutex_);
    auto it =
        std::find_if(app_bars_.begin(), app_bars_.end(), [&](const AppBar& b) { return b.hwnd == hwnd; });
    switch (r.message) {
      case abm::new_:
        if (it != app_bars_.end() || hwnd == 0) break;
        // A new bar has no rectangle yet and takes no space from others until set_pos stores one.
        app_bars_.push_back({hwnd, r.callback_message, r.edge, std::nullopt});
        out.result = 1;
        break;
      case abm::remove:
        if (it == app_bars_.end()) break;
        app_bars_.erase(it);
        others_moved();
        out.result = 1;
        break;
      case abm::query_pos:
      case abm::set_pos: {
        if (it == app_bars_.end()) break;
        const ScreenRect rc = query_pos_locked(hwnd, requested, r.edge);
        answer = AppBarAnswer{hwnd, r.callback_message, r.edge, rc, r.lparam};
        // Nobody is told when nothing moved. Programs usually answer kAbnPosChanged by setting
        // their position again, and without this test two bars could keep notifying each other for
        // ever.
        if (r.message == abm::set_pos && (it->rc != rc || it->edge != r.edge)) {
          it->rc = rc;
          it->edge = r.edge;
          others_moved();
        }
        out.result = 1;
        break;
      }
      case abm::get_state:
        out.result = kAbsAlwaysOnTop;
        break;
      case abm::get_taskbar_pos:
        if (!bar_) break;
        answer = AppBarAnswer{api_.tray_window(), 0, kAbeTop, *bar_, r.lparam};
        out.result = 1;
        break;
      case abm::activate:
      case abm::window_pos_changed:
        out.result = 1;
        break;
      // The shell's bar never hides; no program's may take an edge to hide on.
      case abm::get_autohide_bar:
      case abm::get_autohide_bar_ex:
      case abm::set_autohide_bar:
      case abm::set_autohide_bar_ex:
        out.result = 0;
        break;
      case abm::set_state:
        out.result = 1;
        break;
      default:
        break;
    }
  }
  // The answer goes back through memory shared with the program, outside the lock. If it cannot be
  // written the call reports failure, as the program would otherwise read its own request as the
  // answer.
  if (answer && !api_.write_app_bar_answer(r.shared_memory, r.pid, *answer)) out.result = 0;
  const std::int64_t result = out.result;
  finish(std::move(out));
  return result;
}

// Message 1 asks for the top left corner and 2 for the bottom right one, of a 16-pixel square
// round the anchor. An anchor of (500, 16) gives (492, 8) and (508, 24). An unknown icon or
// another message answers 0.
std::int64_t Tray::icon_rect(const IconRectRequest& r) {
  std::lock_guard lock(mutex_);
  NotifyRequest key;
  key.hwnd = r.hwnd;
  key.uid = r.uid;
  if (!is_null(r.guid)) {
    key.flags = nif::guid;
    key.guid = r.guid;
  }
  const auto it = find_locked(key);
  if (it == icons_.end()) return 0;
  // The UI tells where it drew an icon with each click; before any, the bar's right end.
  int x = bar_ ? bar_->right - 8 : 8, y = bar_ ? (bar_->top + bar_->bottom) / 2 : 8;
  if (it->anchor) std::tie(x, y) = *it->anchor;
  if (r.message == 1)
    return static_cast<std::int64_t>(
        make_long(static_cast<std::uint32_t>(x - 8), static_cast<std::uint32_t>(y - 8)));
  if (r.message == 2)
    return static_cast<std::int64_t>(
        make_long(static_cast<std::uint32_t>(x + 8), static_cast<std::uint32_t>(y + 8)));
  return 0;
}

// Hidden icons are listed too, with their flag set. The copies stay usable after the lock is gone.
std::vector<IconView> Tray::list() {
  std::lock_guard lock(mutex_);
  std::vector<IconView> out;
  for (const Icon& i : icons_)
    out.push_back({i.id, i.pid, i.image, i.tip, i.icon, (i.state & nis::hidden) != 0});
  return out;
}

// The button name is checked before any state is touched. Success means that the icon exists, not
// that the program heard of it: an icon without a callback gets no messages.
Status Tray::click(const std::string& id, const std::string& button, bool double_click, int x, int y) {
  std::uint32_t down = 0, up = 0, dbl = 0;
  if (button == "left")
    std::tie(down, up, dbl) = std::tuple{msg::lbutton_down, msg::lbutton_up, msg::lbutton_dblclk};
  else if (button == "right")
    std::tie(down, up, dbl) = std::tuple{msg::rbutton_down, msg::rbutton_up, msg::rbutton_dblclk};
  else if (button == "middle")
    std::tie(down, up, dbl) = std::tuple{msg::mbutton_down, msg::mbutton_up, msg::mbutton_dblclk};
  else
    return Error{"invalid button " + button};
  Outcome out;
  win::Pid pid = 0;
  {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(icons_.begin(), icons_.end(), [&](const Icon& i) { return i.id == id; });
    if (it == icons_.end()) return Error{"no tray icon " + id};
    // Kept for icon_rect(), also when the icon has no callback.
    it->anchor = std::pair{x, y};
    pid = it->pid;
    if (it->callback) {
      // The order is that of a real click: move, then down or double click, then up. For version 3
      // a left click sends 0x200, 0x201, 0x202 and then 0x400; a right click ends with 0x7B.
      for (std::uint32_t m : {msg::mouse_move, double_click ? dbl : down, up})
        out.sends.push_back(to_icon_locked(*it, m, x, y));
      // What Explorer adds after the button goes up, for programs of version 3 and later.
      if (it->version >= 3 && button == "left" && !double_click)
        out.sends.push_back(to_icon_locked(*it, msg::nin_select, x, y));
      if (it->version >= 3 && button == "right")
        out.sends.push_back(to_icon_locked(*it, msg::context_menu, x, y));
    }
  }
  // So that the menu the program opens can take the focus.
  if (pid) (void)windows_.allow_set_foreground_window(pid);
  // Comes after the permission, because the program may try to take the foreground as soon as the
  // first message arrives.
  finish(std::move(out));
  return {};
}

// Below version 4 a program hears one mouse move on entry and nothing on leaving. Version 4 hears
// the move and then the pop-up opening, and on leaving the pop-up closing.
Status Tray::hover(const std::string& id, bool enter, int x, int y) {
  Outcome out;
  {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(icons_.begin(), icons_.end(), [&](const Icon& i) { return i.id == id; });
    if (it == icons_.end()) return Error{"no tray icon " + id};
    it->anchor = std::pair{x, y};
    if (it->callback && enter) out.sends.push_back(to_icon_locked(*it, msg::mouse_move, x, y));
    // Version 4 programs show their own pop-up in place of the tip.
    if (it->callback && it->version >= 4)
      out.sends.push_back(to_icon_locked(*it, enter ? msg::nin_popup_open : msg::nin_popup_close, x, y));
  }
  finish(std::move(out));
  return {};
}

Status Tray::balloon_click(const std::string& id) {
  Outcome out;
  {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(icons_.begin(), icons_.end(), [&](const Icon& i) { return i.id == id; });
    if (it == icons_.end()) return Error{"no tray icon " + id};
    out.sends.push_back(to_icon_locked(*it, msg::nin_balloon_user_click));
    // The click may come after tick() has timed this balloon out, or while another icon's balloon
    // is shown; shown_ is then left as it is.
    if (shown_ && shown_->view.id == id) {
      shown_.reset();
      next_balloon_ = clock_.now() + kBalloonGap;
    }
    if (it->pid) (void)windows_.allow_set_foreground_window(it->pid);
  }
  finish(std::move(out));
  return {};
}

void Tray::report_bar(const ScreenRect& bar) {
  Outcome out;
  {
    std::lock_guard lock(mutex_);
    // The UI may report the same rectangle repeatedly; only a change reaches the app bars and the
    // work area.
    if (bar_ == bar) return;
    bar_ = bar;
    for (const AppBar& b : app_bars_)
      if (b.callback) out.sends.push_back({b.hwnd, b.callback, kAbnPosChanged, 0, ""});
    out.work_area = true;
  }
  finish(std::move(out));
}

std::optional<ScreenRect> Tray::bar() {
  std::lock_guard lock(mutex_);
  return bar_;
}

// Ends the balloon whose time is up, shows the next when the pause is over, then sweeps. If a
// balloon ends in a tick at 110 s, next_balloon_ becomes 112 s, so the second step cannot show
// another in that same tick.
void Tray::tick() {
  Outcome out;
  std::optional<BalloonView> show;
  bool sweep = false;
  {
    std::lock_guard lock(mutex_);
    const auto now = clock_.now();
    if (shown_ && now >= shown_until_) {
      const auto it =
          std::find_if(icons_.begin(), icons_.end(), [&](const Icon& i) { return i.id == shown_->view.id; });
      if (it != icons_.end()) out.sends.push_back(to_icon_locked(*it, msg::nin_balloon_timeout));
      shown_.reset();
      next_balloon_ = now + kBalloonGap;
    }
    if (!shown_ && !balloons_.empty() && now >= next_balloon_) {
      shown_ = std::move(balloons_.front());
      balloons_.pop_front();
      shown_until_ = now + shown_->timeout;
      show = shown_->view;
      const auto it =
          std::find_if(icons_.begin(), icons_.end(), [&](const Icon& i) { return i.id == shown_->view.id; });
      if (it != icons_.end()) out.sends.push_back(to_icon_locked(*it, msg::nin_balloon_show));
    }
    if (now >= next_sweep_ && !icons_.empty()) {
      sweep = true;
      next_sweep_ = now + kSweepPeriod;
    }
  }
  // Emitted outside the lock, as the host may call back into this object, for instance into
  // list().
  if (show) emit(host_, event::tray_balloon, to_json(*show));
  if (sweep) {
    // Icons of a process that ended, or whose window is gone, vanish.
    std::vector<std::pair<std::string, std::pair<win::Hwnd, win::Pid>>> owners;
    {
      std::lock_guard lock(mutex_);
      for (const Icon& i : icons_) owners.push_back({i.id, {i.hwnd, i.pid}});
    }
    // Owners were copied out so that the process list and window checks run unlocked. Icons are
    // named by id from here on, since icons_ may change in the meantime.
    const auto running = processes_.snapshot();
    std::vector<std::string> dead;
    for (const auto& entry : owners) {
      const auto [hwnd, pid] = entry.second;
      // A failed snapshot proves nothing; a window that is gone does.
      const bool ended = !running.empty() && pid != 0 &&
                         std::none_of(running.begin(), running.end(),
                                      [pid = pid](const ProcessEntry& p) { return p.pid == pid; });
      // With pid 0 the owner is not known, and only the window check can declare the icon dead.
      if (ended || !windows_.is_window(hwnd)) dead.push_back(entry.first);
    }
    if (!dead.empty()) {
      std::lock_guard lock(mutex_);
      // An id that another call removed since the copy matches nothing and does no harm.
      for (const std::string& id : dead) {
        drop_balloons_locked(id, out);
        std::erase_if(icons_, [&](const Icon& i) { return i.id == id; });
      }
      out.changed = true;
    }
  }
  finish(std::move(out));
}

// The record is cleared first, so a second call does nothing until finish() has applied an area
// again.
void Tray::restore_work_area() {
  {
    std::lock_guard lock(mutex_);
    if (!applied_work_area_) return;
    applied_work_area_.reset();
  }
  (void)api_.set_work_area(api_.primary_monitor());
}

// Outside the lock: the messages, the work area and the events, in that order.
void Tray::finish(Outcome out) {
  // A failed send is taken as a sign that the icon's window is gone. Ids are collected and handled
  // after the loop, so no lock is held while sending.
  std::vector<std::string> gone;
  for (const Send& s : out.sends)
    if (!api_.send_notify(s.hwnd, s.message, s.wparam, s.lparam) && !s.icon_id.empty())
      gone.push_back(s.icon_id);
  if (!gone.empty()) {
    std::lock_guard lock(mutex_);
    for (const std::string& id : gone)
      if (std::erase_if(icons_, [&](const Icon& i) { return i.id == id; })) {
        // Erased directly, not through drop_balloons_locked(), which would queue a hide message
        // for the window that just failed.
        std::erase_if(balloons_, [&](const Balloon& b) { return b.view.id == id; });
        if (shown_ && shown_->view.id == id) shown_.reset();
        out.changed = true;
      }
  }
  if (out.work_area) {
    std::optional<ScreenRect> area;
    {
      std::lock_guard lock(mutex_);
      // Worked out from the state as it is now, not carried in the Outcome, so that of two
      // overlapping calls the later one still applies the newest bars.
      area = work_area_locked();
      if (area == applied_work_area_)
        area.reset();
      else if (area)
        applied_work_area_ = area;
    }
    if (area) (void)api_.set_work_area(*area);
  }
  // Comes last and once, however many icons went, so a listener that calls list() sees the result.
  if (out.changed) emit(host_, event::tray_changed);
}

}  // namespace lumenor::tray
