#include "window_manager/layout.h"

#include "window_manager/primitives.h"

namespace lumenor::wm {

using namespace win;

namespace {

// The chat windows keep their own size: they are moved to the slot's corner and raised.
void show_at_slot(Shell& shell, Hwnd h, const std::map<std::string, SlotReport>& rects, const char* slot) {
  WindowsApi& windows = shell.platform.windows;
  if (auto it = rects.find(slot); it != rects.end())
    windows.set_window_pos(h, HWND_TOP, it->second.rect.x, it->second.rect.y, 0, 0,
                           SWP_NOSIZE | SWP_NOACTIVATE);
  windows.show_window(h, SW_SHOWNOACTIVATE);
}

}  // namespace

void layout_pass(Shell& shell) {
  WindowsApi& windows = shell.platform.windows;
  const WorkspaceRef ws = shell.state.current();
  const Page page = ws->current_page.get();
  const bool im_full = ws->im_view.get();

  const auto main = shell.state.main_window();
  if (main && windows.is_iconic(*main)) {
    hide_other_workspaces(shell, std::nullopt);
    return;
  }
  hide_other_workspaces(shell, ws->id);

  const bool custom_page = page::is_custom(page);
  const bool was_custom_page = shell.last_pass_on_custom_page.exchange(custom_page);
  if (!custom_page) {
    raise_main_window(shell);
    if (was_custom_page && main && windows.foreground_window() != *main) bring_to_foreground(shell, *main);
  } else {
    const auto instance = ws->shown_custom_instance(page);
    if (instance && usable_window(shell, *instance)) {
      bring_to_foreground(shell, *instance);
      lower_main_window(shell);
    } else {
      raise_main_window(shell);
    }
  }

  // Copies: the windows are moved with every lock released.
  const auto rects = ws->slot_rects.get();
  const auto ides = ws->ide_instances.get();
  for (std::size_t i = 0; i < ides.items.size(); ++i) {
    const Hwnd h = ides.items[i].window;
    if (page == page::ide && i == ides.active) {
      if (auto it = rects.find("ide"); it != rects.end()) place(shell, h, it->second.rect);
      windows.show_window(h, SW_SHOWNOACTIVATE);
    } else {
      park(shell, h);
    }
  }
  for (const ManagedWindow& w : ws->managed_windows()) {
    switch (w.kind) {
      case SlotKind::we_chat:
      case SlotKind::qq:
        if (page == page::im && !im_full)
          show_at_slot(shell, w.window, rects, w.kind == SlotKind::we_chat ? "wechat" : "qq");
        else
          park(shell, w.window);
        break;
      case SlotKind::we_com:
        if (page == page::im && im_full)
          show_at_slot(shell, w.window, rects, "wecom");
        else
          park(shell, w.window);
        break;
      case SlotKind::desktop_app:
        if (page == page::desktop)
          windows.set_window_pos(w.window, HWND_TOP, 0, 0, 0, 0,
                                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        else
          windows.show_window(w.window, SW_HIDE);
        break;
      case SlotKind::custom:
        break;
      case SlotKind::terminal:
      case SlotKind::ide:
        park(shell, w.window);
        break;
    }
  }
}

// A burst of requests costs one pass: the flag drops before the pass reads the state, so a
// change made after that point queues a pass of its own.
void request_layout(Shell& shell) {
  if (shell.layout_queued.exchange(true)) return;
  shell.host.post_main([&shell] {
    shell.layout_queued = false;
    layout_pass(shell);
  });
}

Result report_slot_rects(Shell& shell, std::vector<SlotReport> rects) {
  const WorkspaceRef ws = shell.state.current();
  {
    auto table = ws->slot_rects.lock();
    for (const SlotReport& r : rects) (*table)[r.id] = r;
  }
  request_layout(shell);
  return Result::success();
}

Result hide_all_external(Shell& shell) {
  hide_all_external_windows(shell);
  return Result::success();
}

}  // namespace lumenor::wm
