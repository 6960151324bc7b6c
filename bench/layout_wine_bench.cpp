// The layout pass on a real Win32 desktop (run under Wine by hand, see docs/benchmarks.md): 10 hosted
// windows of every kind in other processes, the page switched between the editor and the
// chat page each pass so that every pass really moves windows. Reports the pass itself (the
// shell's cost: moves to other programs' windows are posted) and the pass until every window
// has carried out its moves.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/command_table.h"
#include "window_manager/adoption.h"
#include "window_manager/layout.h"
#include "wine_support.h"

namespace lumenor::wine {
namespace {

using namespace win;
using Clock = std::chrono::steady_clock;

constexpr int kWindows = 10;
constexpr int kPasses = 200;

Page page_of(SlotKind kind) {
  switch (kind) {
    case SlotKind::ide:
      return page::ide;
    case SlotKind::desktop_app:
      return page::desktop;
    case SlotKind::custom:
      return page::first_custom;
    default:
      return page::im;
  }
}

double median_us(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

int run() {
  RealWorld w;
  auto ws = w.shell.state.current();
  const SlotKind kinds[] = {SlotKind::ide,      SlotKind::we_chat,     SlotKind::qq,    SlotKind::we_com,
                            SlotKind::terminal, SlotKind::desktop_app, SlotKind::custom};
  std::vector<Hwnd> all;
  InstanceList<IdeInstance> ides;
  for (int i = 0; i < kWindows; ++i) {
    const Hwnd h = helper_window(std::string("Bench ").append(std::to_string(i)));
    all.push_back(h);
    const SlotKind kind = kinds[i % std::size(kinds)];
    wm::adoption_restyle(w.shell.desktop(), h, kind != SlotKind::custom);
    const std::string key = std::string("k").append(std::to_string(i));
    if (kind == SlotKind::ide)
      ides.items.push_back({key, std::nullopt, h, 0});
    else
      ws->windows.lock()->insert_or_assign(key, ManagedWindow{key, h, kind, page_of(kind), 0});
  }
  ws->ide_instances.set(ides);
  dispatch(
      w.shell, "report_slot_rects",
      {{"rects", Json::parse(R"([{"id":"ide","rect":{"x":0,"y":48,"w":1920,"h":1032},"kind":"ide","page":2},
                                      {"id":"wechat","rect":{"x":0,"y":48,"w":960,"h":1032},"kind":"we_chat","page":3},
                                      {"id":"qq","rect":{"x":960,"y":48,"w":960,"h":1032},"kind":"qq","page":3}])")}});
  w.host.run_main();

  std::vector<double> pass, settled;
  for (int i = 0; i < kPasses; ++i) {
    ws->current_page.set(i % 2 ? page::ide : page::im);
    const auto start = Clock::now();
    wm::layout_pass(w.shell);
    const auto posted = Clock::now();
    for (Hwnd h : all) sync(h);
    const auto done = Clock::now();
    pass.push_back(std::chrono::duration<double, std::micro>(posted - start).count());
    settled.push_back(std::chrono::duration<double, std::micro>(done - start).count());
  }
  std::printf("layout pass, %d hosted windows of every kind, Wine, %d passes\n", kWindows, kPasses);
  std::printf("  pass (moves posted):       median %8.1f us\n", median_us(pass));
  std::printf("  pass until windows settled: median %8.1f us\n", median_us(settled));
  end_all_helpers();
  return 0;
}

}  // namespace
}  // namespace lumenor::wine

int main() { return lumenor::wine::run(); }
