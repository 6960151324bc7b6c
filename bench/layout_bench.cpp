// One layout pass over N managed windows on the sim desktop, beside a bare loop that makes
// the same seam calls, so the pass's own overhead (locks, lookups, decisions) is the ratio
// of the two. The sim's own cost is in both.
#include <benchmark/benchmark.h>

#include "support/fake_host.h"
#include "window_manager/layout.h"

namespace lumenor {
namespace {

using namespace win;

struct Scene {
  explicit Scene(int n) {
    world.desktop.set_recording(false);
    main = world.main_window();
    auto ws = world.shell.state.current();
    ws->current_page.set(3);
    ws->slot_rects.set({{"wechat", {"wechat", {0, 40, 960, 1040}, SlotKind::we_chat, 3}},
                        {"qq", {"qq", {960, 40, 960, 1040}, SlotKind::qq, 3}}});
    const SlotKind kinds[] = {SlotKind::we_chat, SlotKind::qq, SlotKind::terminal, SlotKind::desktop_app};
    for (int i = 0; i < n; ++i) {
      const Hwnd h =
          world.desktop.open({.title = "w", .style = win::ws::visible, .width = 400, .height = 300});
      const SlotKind kind = kinds[i % 4];
      world.manage(h, kind, "k" + std::to_string(i), 3);
      windows.emplace_back(h, kind);
    }
  }
  test::SimWorld world;
  Hwnd main;
  std::vector<std::pair<Hwnd, SlotKind>> windows;
};

void BM_LayoutPass(benchmark::State& state) {
  // Built before the timed loop and kept through it, so opening windows is not measured and each
  // later pass finds the desktop as the last one left it.
  Scene scene(static_cast<int>(state.range(0)));
  for (auto _ : state) wm::layout_pass(scene.world.shell);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LayoutPass)->Arg(10)->Arg(100)->Arg(1000);

void BM_BareSeamCalls(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)));
  WindowsApi& windows = scene.world.desktop;
  for (auto _ : state) {
    benchmark::DoNotOptimize(windows.is_iconic(scene.main));
    for (const auto& [h, kind] : scene.windows) {
      switch (kind) {
        case SlotKind::we_chat:
        case SlotKind::qq:
          windows.set_window_pos(h, win::insert_after::top, kind == SlotKind::qq ? 960 : 0, 40, 0, 0,
                                 win::swp::no_size | win::swp::no_activate);
          windows.show_window(h, win::sw::show_no_activate);
          break;
        case SlotKind::desktop_app:
          windows.show_window(h, win::sw::hide);
          break;
        default:
          windows.set_window_pos(h, win::insert_after::bottom,
                                 windows.system_metrics(win::sm::x_virtual_screen) - 32000,
                                 windows.system_metrics(win::sm::y_virtual_screen) - 32000, 0, 0,
                                 win::swp::no_size | win::swp::no_activate);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BareSeamCalls)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace
}  // namespace lumenor

BENCHMARK_MAIN();
