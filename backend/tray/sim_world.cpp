#include "tray/sim_world.h"

#include <memory>

#include "tray/copydata.h"

namespace lumenor::sim {

namespace {

struct Program {
  std::string image;
  std::string tip;
  std::uint32_t color = 0x3b82f6;
  std::uint32_t version = 4;
  bool hidden = false;
  int blink_after_ms = -1;
  int blink_ms = 500;
  int blinks = 0;
  int balloon_after_ms = -1;
  std::string balloon_title, balloon_text;
  std::uint32_t balloon_kind = 1;
  int ends_after_ms = -1;
  // Its tip then tells the clicks it receives, so a test over the bridge sees them arrive.
  bool shows_clicks = false;
};

Expected<std::uint32_t> parse_color(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return Error{"colour " + text + " is not #rrggbb"};
  std::uint32_t v = 0;
  for (char c : text.substr(1)) {
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
    if (d < 0) return Error{"colour " + text + " is not #rrggbb"};
    v = v << 4 | static_cast<std::uint32_t>(d);
  }
  return v;
}

// A round 16-pixel icon of the colour; the blink frame is the same circle hollow.
IconPixels circle(std::uint32_t rgb, bool hollow) {
  IconPixels p{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 0)};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const int dx = 2 * x - 15, dy = 2 * y - 15, d = dx * dx + dy * dy;
      if (d > 225 || (hollow && d < 121)) continue;
      std::uint8_t* px = &p.bgra[static_cast<std::size_t>(y * 16 + x) * 4];
      px[0] = rgb & 0xFF;
      px[1] = rgb >> 8 & 0xFF;
      px[2] = rgb >> 16 & 0xFF;
      px[3] = 255;
    }
  return p;
}

Expected<Program> read_program(const Json& j, std::size_t index) {
  const std::string where = "tray[" + std::to_string(index) + "]";
  if (!j.is_object()) return Error{where + " is not an object"};
  Program p;
  try {
    p.image = j.at("image").get<std::string>();
    p.tip = j.value("tip", p.image);
    if (j.contains("color")) {
      auto c = parse_color(j.at("color").get<std::string>());
      if (!c) return Error{where + ": " + c.error().message};
      p.color = *c;
    }
    p.version = j.value("version", 4u);
    p.hidden = j.value("hidden", false);
    p.blink_after_ms = j.value("blink_after_ms", -1);
    p.blink_ms = j.value("blink_ms", 500);
    p.blinks = j.value("blinks", 10);
    if (j.contains("balloon")) {
      const Json& b = j.at("balloon");
      p.balloon_after_ms = b.value("after_ms", 0);
      p.balloon_title = b.value("title", std::string());
      p.balloon_text = b.at("text").get<std::string>();
      const std::string kind = b.value("kind", std::string("info"));
      const char* kinds[] = {"none", "info", "warning", "error", "user"};
      p.balloon_kind = 5;
      for (std::uint32_t k = 0; k < 5; ++k)
        if (kind == kinds[k]) p.balloon_kind = k;
      if (p.balloon_kind == 5) return Error{where + ": unknown balloon kind " + kind};
    }
    p.ends_after_ms = j.value("ends_after_ms", -1);
    p.shows_clicks = j.value("shows_clicks", false);
  } catch (const Json::exception& e) {
    return Error{where + ": " + e.what()};
  }
  if (p.image.empty()) return Error{where + ": image is empty"};
  if (p.blink_ms <= 0) return Error{where + ": blink_ms must be positive"};
  return p;
}

constexpr std::uint32_t kCallback = 0x8000 + 42;  // WM_APP + 42

}  // namespace

Status load_tray_world(const Json& world, TrayWorldSeams seams) {
  if (!world.is_object() || !world.contains("tray")) return {};
  const Json& list = world.at("tray");
  if (!list.is_array()) return Error{"tray is not a list"};
  std::vector<Program> programs;
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto p = read_program(list[i], i);
    if (!p) return p.error();
    programs.push_back(std::move(*p));
  }
  std::uint64_t next_icon = 0x5000;
  for (Program& p : programs) {
    const win::Pid pid = seams.processes.add(p.image, 4);
    // A program's hidden window receives its icon's callbacks.
    const win::Hwnd hwnd = seams.desktop.open({.title = p.tip, .style = 0, .pid = pid});
    const std::uint64_t icon = next_icon, blink = next_icon + 1;
    next_icon += 2;
    seams.tray.set_icon(icon, circle(p.color, false));
    seams.tray.set_icon(blink, circle(p.color, true));
    auto program = std::make_shared<Program>(p);
    auto s = std::make_shared<TrayWorldSeams>(seams);
    const auto send = [s, hwnd](tray::NotifyRequest r) {
      r.hwnd = static_cast<std::uint32_t>(hwnd);
      r.uid = 1;
      (void)s->tray.deliver(hwnd, 1, tray::windows_notify_blob(r));
    };
    if (p.shows_clicks)
      seams.tray.on_message(hwnd,
                            [s, send, program](std::uint32_t message, std::uint64_t, std::int64_t lparam) {
                              if (message != kCallback) return;
                              // Versions 0 and 3 send the event alone, version 4 with the uID in the high
                              // word.
                              const auto event = static_cast<std::uint32_t>(lparam) & 0xFFFF;
                              const char* what = event == 0x202   ? "left click"
                                                 : event == 0x205 ? "right click"
                                                 : event == 0x203 ? "double click"
                                                                  : nullptr;
                              if (!what) return;
                              // Later, as a program answers from its own message loop.
                              s->after(std::chrono::milliseconds(0), [send, program, what] {
                                tray::NotifyRequest tip;
                                tip.message = tray::nim::modify;
                                tip.flags = tray::nif::tip;
                                tip.tip = program->tip + " (" + what + ")";
                                send(tip);
                              });
                            });
    // As programs do: the icon again whenever the taskbar is announced; then its script.
    seams.tray.on_taskbar_created([=] {
      tray::NotifyRequest add;
      add.message = tray::nim::add;
      add.flags = tray::nif::message | tray::nif::icon | tray::nif::tip | tray::nif::state;
      add.callback_message = kCallback;
      add.hicon = static_cast<std::uint32_t>(icon);
      add.tip = program->tip;
      add.state_mask = tray::nis::hidden;
      add.state = program->hidden ? tray::nis::hidden : 0;
      send(add);
      tray::NotifyRequest version;
      version.message = tray::nim::set_version;
      version.timeout_or_version = program->version;
      send(version);
      if (program->balloon_after_ms >= 0)
        s->after(std::chrono::milliseconds(program->balloon_after_ms), [=] {
          tray::NotifyRequest b;
          b.message = tray::nim::modify;
          b.flags = tray::nif::info;
          b.info = program->balloon_text;
          b.info_title = program->balloon_title;
          b.info_flags = program->balloon_kind;
          send(b);
        });
      if (program->blink_after_ms >= 0 && program->blinks > 0) {
        // Alternating NIM_MODIFYs, as chat programs blink; ends on the full icon.
        auto step = std::make_shared<std::function<void(int)>>();
        // The pending timer holds the step; the step itself only a weak reference, so no cycle.
        *step = [=, weak = std::weak_ptr<std::function<void(int)>>(step)](int n) {
          tray::NotifyRequest m;
          m.message = tray::nim::modify;
          m.flags = tray::nif::icon;
          m.hicon = static_cast<std::uint32_t>(n % 2 ? icon : blink);
          send(m);
          if (auto again = weak.lock(); again && n + 1 < 2 * program->blinks)
            s->after(std::chrono::milliseconds(program->blink_ms), [again, n] { (*again)(n + 1); });
        };
        s->after(std::chrono::milliseconds(program->blink_after_ms), [step] { (*step)(0); });
      }
      if (program->ends_after_ms >= 0)
        s->after(std::chrono::milliseconds(program->ends_after_ms), [s, pid] { s->processes.kill(pid); });
    });
  }
  return {};
}

}  // namespace lumenor::sim
