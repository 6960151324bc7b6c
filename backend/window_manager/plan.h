#pragma once
#include <atomic>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows_api.h"
#include "state/types.h"

namespace lumenor::wm {

// Which windows show where is decided here from a copy of the state, with no lock and no
// window call, and carried out by apply afterwards: a hung program can stall only the apply.

// The windows of one workspace as the rules see them.
struct WorkspaceWindows {
  std::vector<ManagedWindow> managed;
  std::vector<win::Hwnd> ides;
  std::size_t active_ide = 0;
};

// Everything a pass decides from, copied under the locks and released.
struct Scene {
  Page page = page::dashboard;
  bool im_full = false;
  // Slot rectangles of the current workspace by slot id.
  std::map<std::string, SlotRect> rects;
  WorkspaceWindows current;
  std::vector<WorkspaceWindows> others;  // every other workspace, in list order
  std::optional<win::Hwnd> main;
  bool main_minimised = false;
  // The previous layout pass ran on a custom page.
  bool was_custom_page = false;
  // The shown instance of the current custom page, when it is a usable window.
  std::optional<win::Hwnd> custom_front;
};

enum class Step {
  place,       // moved and sized to rect, raised
  move_to,     // moved to rect's corner and raised, its own size kept
  show,        // shown without activation
  raise,       // shown and raised where it stands
  park,        // off-screen, bottom of the z-order
  unpark,      // back on screen at the virtual screen's corner when it lies parked, size kept
  hide,        // SW_HIDE
  unminimise,  // restored when minimised, left alone otherwise
  raise_main,  // the main window (0 when there is none yet) on top, through the lowered flag
  lower_main,  // the same, to the bottom
  foreground,  // brought to the foreground
};

struct Op {
  Step step;
  win::Hwnd window = 0;
  SlotRect rect{};
  bool operator==(const Op&) const = default;
};
using Ops = std::vector<Op>;

// The layout pass makes the screen match the page; the sweep only undoes what programs did
// on their own (a minimise, a window come back) and leaves the z-order alone.
enum class Pass { layout, sweep };

Ops plan(const Scene& scene, Pass pass);
// The windows of a workspace that is not shown: desktop applications hidden, custom-page
// instances left, the rest parked.
Ops put_away(const WorkspaceWindows& windows);
// Under the task view: every managed window but the custom-page instances, and every IDE
// window, hidden.
Ops hide_all(const WorkspaceWindows& windows);
// Where the n-th desktop application of a workspace opens: cascaded from the top-left
// corner, sized from the main window's client area when known.
SlotRect cascade(std::size_t n, std::optional<WindowSize> main_client);

// Carries out ops in order. main_lowered says where the main window last went, so a
// z-order change already in effect sends nothing.
void apply(WindowsApi& windows, std::atomic<bool>& main_lowered, const Ops& ops);

}  // namespace lumenor::wm
