#include "window_manager/adoption.h"

#include <algorithm>

namespace lumenor::wm {

using namespace win;

namespace {

constexpr std::uint32_t kFrameBits = 0x6F30FFFF;  // everything but popup, visible and frame bits

std::uint32_t low32(std::int64_t v) { return static_cast<std::uint32_t>(v); }

}  // namespace

void release(Shell& shell, win::Hwnd h) {
  WindowsApi& windows = shell.platform.windows;
  const std::uint32_t style = low32(windows.get_window_long(h, GWL_STYLE));
  windows.set_window_long(h, GWL_STYLE, (style & kFrameBits) + (WS_VISIBLE | WS_OVERLAPPEDWINDOW));
  const std::uint32_t ex_style = low32(windows.get_window_long(h, GWL_EXSTYLE));
  windows.set_window_long(h, GWL_EXSTYLE, ex_style & ~WS_EX_TOOLWINDOW);
  windows.set_window_pos(h, HWND_NOTOPMOST, 0, 0, 0, 0,
                         SWP_NOSIZE | SWP_NOMOVE | SWP_FRAMECHANGED | SWP_SHOWWINDOW);
  windows.show_window(h, SW_SHOW);
}

void release_all_windows(Shell& shell) {
  WindowsApi& windows = shell.platform.windows;
  for (const WorkspaceRef& ws : shell.state.snapshot()) {
    std::vector<Hwnd> handles;
    {
      auto managed = ws->windows.lock();
      for (const auto& [key, w] : *managed) handles.push_back(w.window);
    }
    for (Hwnd h : handles) {
      bool custom = false;
      {
        auto managed = ws->windows.lock();
        custom = std::any_of(managed->begin(), managed->end(), [h](const auto& entry) {
          return entry.second.window == h && entry.second.kind == SlotKind::custom;
        });
      }
      if (custom)
        windows.show_window(h, SW_SHOW);
      else
        release(shell, h);
    }
    std::vector<Hwnd> ides;
    {
      auto list = ws->ide_instances.lock();
      for (const IdeInstance& ide : *list) ides.push_back(ide.window);
    }
    for (Hwnd h : ides) release(shell, h);
    std::vector<Hwnd> instances;
    {
      auto lists = ws->custom_instances.lock();
      for (const auto& [page, list] : *lists) instances.insert(instances.end(), list.begin(), list.end());
    }
    for (Hwnd h : instances) windows.show_window(h, SW_SHOW);
  }
}

}  // namespace lumenor::wm
