// The launcher's first answer and its icons for N Start Menu shortcuts on the sim seams, and
// the ranking of those items by a typed word, beside a bare copy of the same items.
#include <benchmark/benchmark.h>

#include "app/command_table.h"
#include "support/fake_host.h"

namespace lumenor {
namespace {

const std::string kPrograms = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";

struct Menu {
  explicit Menu(int n) {
    world.environment.set("USERPROFILE", "C:\\Users\\me");
    for (int i = 0; i < n; ++i) {
      const std::string folder = kPrograms + "\\Group " + std::to_string(i % 40);
      const std::string target = "C:\\Apps\\app" + std::to_string(i) + ".exe";
      world.links.add_file(folder, "Program " + std::to_string(i) + ".lnk", LinkData{target, ""});
      world.links.set_icon(target,
                           {32, 32, std::vector<std::uint8_t>(32 * 32 * 4, static_cast<std::uint8_t>(i))});
    }
  }
  test::SimWorld world;
};

void BM_LauncherItems(benchmark::State& state) {
  Menu menu(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(dispatch(menu.world.shell, "launcher_items", Json::object()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LauncherItems)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_LauncherIcons(benchmark::State& state) {
  Menu menu(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(dispatch(menu.world.shell, "launcher_icons", Json::object()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LauncherIcons)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumenor

BENCHMARK_MAIN();
