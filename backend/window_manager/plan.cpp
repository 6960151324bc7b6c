#include "window_manager/plan.h"

#include <algorithm>

#include "window_manager/primitives.h"

namespace lumenor::wm {

using namespace win;

namespace {

// in_place windows are raised by a layout pass, while left ones get no step at all.
enum class Spot { slot, in_place, parked, hidden, left };

struct Placement {
  Spot spot;
  // Set only with Spot::slot, the one case in which it is read.
  const char* slot = nullptr;
};

// Where a managed window of `kind` belongs while `page` is shown; no page: its workspace is
// not on screen.
Placement placement(SlotKind kind, std::optional<Page> page, bool im_full) {
  // An empty page equals no page, so for a workspace off screen chat windows come out parked and
  // desktop applications hidden. The parameter does not hide the page in page::im, since a name
  // before :: is not looked up among variables.
  const bool im = page == page::im;
  switch (kind) {
    case SlotKind::we_chat:
      return im && !im_full ? Placement{Spot::slot, "wechat"} : Placement{Spot::parked};
    case SlotKind::qq:
      return im && !im_full ? Placement{Spot::slot, "qq"} : Placement{Spot::parked};
    case SlotKind::we_com:
      return im && im_full ? Placement{Spot::slot, "wecom"} : Placement{Spot::parked};
    case SlotKind::desktop_app:
      return {page == page::desktop ? Spot::in_place : Spot::hidden};
    case SlotKind::custom:
      return {Spot::left};
    case SlotKind::terminal:
    case SlotKind::ide:
      break;
  }
  return {Spot::parked};
}

// Turns placements into steps for one pass over one workspace.
struct Planner {
  const std::map<std::string, SlotRect>* rects;
  std::optional<Page> page;
  bool im_full;
  Pass pass;
  Ops& ops;

  void at_slot(Hwnd h, const char* slot, Step move) {
    if (pass == Pass::sweep) {
      ops.push_back({Step::unminimise, h});
      return;
    }
    // A slot not reported yet (or none to be had): the window is shown where it stands, and
    // one parked earlier comes back on screen first.
    if (const auto it = rects->find(slot); it != rects->end())
      ops.push_back({move, h, it->second});
    else
      ops.push_back({Step::unpark, h});
    ops.push_back({Step::show, h});
  }

  void managed(const std::vector<ManagedWindow>& windows) {
    for (const ManagedWindow& w : windows) {
      const Placement p = placement(w.kind, page, im_full);
      switch (p.spot) {
        case Spot::slot:
          at_slot(w.window, p.slot, Step::move_to);
          break;
        case Spot::in_place:
          // A sweep must not disturb the z-order, so it gives these windows no step.
          if (pass == Pass::layout) ops.push_back({Step::raise, w.window});
          break;
        case Spot::parked:
          ops.push_back({Step::park, w.window});
          break;
        case Spot::hidden:
          ops.push_back({Step::hide, w.window});
          break;
        case Spot::left:
          break;
      }
    }
  }

  void ides(const WorkspaceWindows& ws) {
    for (std::size_t i = 0; i < ws.ides.size(); ++i) {
      // If active_ide lies past the end of the list, every IDE window is parked.
      if (page == page::ide && i == ws.active_ide)
        at_slot(ws.ides[i], "ide", Step::place);
      else
        ops.push_back({Step::park, ws.ides[i]});
    }
  }
};

void put_away_into(Ops& ops, const WorkspaceWindows& ws) {
  // With no page nothing reaches at_slot, so this empty table only gives the pointer something to
  // refer to.
  static const std::map<std::string, SlotRect> none;
  Planner away{&none, std::nullopt, false, Pass::layout, ops};
  away.managed(ws.managed);
  away.ides(ws);
}

void main_window_order(const Scene& scene, Ops& ops) {
  // 0 stands for no main window yet; order_main then records the wanted position but moves
  // nothing.
  const Hwnd main = scene.main.value_or(0);
  if (!page::is_custom(scene.page)) {
    ops.push_back({Step::raise_main, main});
    // Back from a custom page, whose program held the foreground.
    if (scene.was_custom_page && scene.main) ops.push_back({Step::foreground, main});
  } else if (scene.custom_front) {
    ops.push_back({Step::foreground, *scene.custom_front});
    ops.push_back({Step::lower_main, main});
  } else {
    // The custom page has no usable window to show, so the main window stays on top.
    ops.push_back({Step::raise_main, main});
  }
}

constexpr std::uint32_t kInPlace = win::swp::no_size | win::swp::no_move | win::swp::no_activate;

void order_main(WindowsApi& windows, std::atomic<bool>& main_lowered, Hwnd main, bool bottom) {
  if (main_lowered.exchange(bottom) != bottom && main != 0)
    windows.set_window_pos(main, bottom ? win::insert_after::bottom : win::insert_after::top, 0, 0, 0, 0,
                           kInPlace);
}

}  // namespace

Ops plan(const Scene& scene, Pass pass) {
  Ops ops;
  for (const WorkspaceWindows& ws : scene.others) put_away_into(ops, ws);
  // While the main window is minimised, the current workspace is put away like the others and no
  // z-order step is given for the main window. A sweep does not look at this flag.
  if (pass == Pass::layout && scene.main_minimised) {
    put_away_into(ops, scene.current);
    return ops;
  }
  Planner here{&scene.rects, scene.page, scene.im_full, pass, ops};
  if (pass == Pass::layout) {
    // The main window is ordered first so that the IDE and managed windows raised after it land
    // above it.
    main_window_order(scene, ops);
    here.ides(scene.current);
    here.managed(scene.current.managed);
  } else {
    here.managed(scene.current.managed);
    here.ides(scene.current);
  }
  return ops;
}

Ops put_away(const WorkspaceWindows& windows) {
  Ops ops;
  put_away_into(ops, windows);
  return ops;
}

Ops hide_all(const WorkspaceWindows& windows) {
  Ops ops;
  // IDE windows are hidden here too, whereas put_away would park them.
  for (const ManagedWindow& w : windows.managed)
    if (w.kind != SlotKind::custom) ops.push_back({Step::hide, w.window});
  for (Hwnd h : windows.ides) ops.push_back({Step::hide, h});
  return ops;
}

SlotRect cascade(std::size_t n, std::optional<WindowSize> main_client) {
  SlotRect rect{0, 0, 768, 640};
  if (main_client) {
    // A 1600 by 1000 client area gives 960 by 800; one of 400 by 250 would give 240 by 200 and is
    // held at the minimum, 320 by 240.
    rect.w = std::max(320, main_client->width * 3 / 5);
    rect.h = std::max(240, main_client->height * 4 / 5);
  }
  // The offset grows by 40 and starts over after six windows: n = 5 gives 200, n = 6 gives 0.
  rect.x = rect.y = static_cast<std::int32_t>((n * 40) % 240);
  return rect;
}

void apply(WindowsApi& windows, std::atomic<bool>& main_lowered, const Ops& ops) {
  for (const auto& [step, h, r] : ops) {
    switch (step) {
      case Step::place:
        place(windows, h, r);
        break;
      case Step::move_to:
        windows.set_window_pos(h, win::insert_after::top, r.x, r.y, 0, 0,
                               win::swp::no_size | win::swp::no_activate);
        break;
      case Step::show:
        windows.show_window(h, win::sw::show_no_activate);
        break;
      case Step::raise:
        windows.set_window_pos(h, win::insert_after::top, 0, 0, 0, 0, kInPlace | win::swp::show_window);
        break;
      case Step::park:
        park(windows, h);
        break;
      case Step::unpark:
        unpark(windows, h);
        break;
      case Step::hide:
        windows.show_window(h, win::sw::hide);
        break;
      case Step::unminimise:
        if (windows.is_iconic(h)) windows.show_window(h, win::sw::restore);
        break;
      case Step::raise_main:
      case Step::lower_main:
        order_main(windows, main_lowered, h, step == Step::lower_main);
        break;
      case Step::foreground:
        bring_to_foreground(windows, h);
        break;
    }
  }
}

}  // namespace lumenor::wm
