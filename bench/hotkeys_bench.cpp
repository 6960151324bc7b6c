// The keyboard hook's callback, which the system drops when it outlasts its time-out: a
// passed key, a chord whose action is queued, an auto-repeated chord held by its latch, and
// chords queued while an action waits on a hung program's window.
#include <benchmark/benchmark.h>

#include <thread>

#include "hotkeys/hotkeys.h"
#include "support/fake_host.h"

namespace lumenor {
namespace {

using namespace hotkeys;

struct Hooked {
  Hooked() {
    world.desktop.set_recording(false);
    world.add_workspace(1, "B");
    world.shell.app_handle.set(&world.host);
    hotkeys::start(world.shell);
  }
  ~Hooked() {
    world.shell.hotkeys->wait_idle();
    hotkeys::stop(world.shell);
  }
  void hold(std::initializer_list<std::uint32_t> keys) {
    for (std::uint32_t k : keys) world.keyboard.hold(k);
  }
  bool feed(std::uint32_t vk) { return world.keyboard.feed(message::key_down, vk); }
  test::SimWorld world;
};

void BM_CallbackPassedKey(benchmark::State& state) {
  Hooked h;
  for (auto _ : state) benchmark::DoNotOptimize(h.feed('X'));
}
BENCHMARK(BM_CallbackPassedKey);

// Restore-and-raise without a main window: the queued action itself does nothing.
void BM_CallbackQueuedChord(benchmark::State& state) {
  Hooked h;
  h.hold({key::control, key::menu});
  for (auto _ : state) benchmark::DoNotOptimize(h.feed(key::r));
}
BENCHMARK(BM_CallbackQueuedChord);

void BM_CallbackAutoRepeatedTab(benchmark::State& state) {
  Hooked h;
  h.hold({key::left_win});
  h.feed(key::tab);
  for (auto _ : state) benchmark::DoNotOptimize(h.feed(key::tab));
}
BENCHMARK(BM_CallbackAutoRepeatedTab);

void BM_CallbackBehindAHungWindow(benchmark::State& state) {
  Hooked h;
  const win::Hwnd hung = h.world.app("hung");
  h.world.manage(hung, SlotKind::we_chat, "wechat-0", 3);
  h.world.desktop.hang(hung);
  h.hold({key::control, key::left_win});
  h.feed(key::right);
  while (h.world.desktop.blocked_calls() == 0) std::this_thread::yield();
  h.hold({key::menu});
  for (auto _ : state) benchmark::DoNotOptimize(h.feed(key::r));
  h.world.desktop.resume(hung);
}
BENCHMARK(BM_CallbackBehindAHungWindow);

}  // namespace
}  // namespace lumenor

BENCHMARK_MAIN();
