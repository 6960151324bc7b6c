/*
 * Runs shell commands on other threads while layout work goes on, and checks that neither side
 * upsets or holds up the other. Each test fills a simulated world before it starts a thread, then
 * lets commands reach the shared shell state through dispatch. The first test mixes random
 * commands with main-thread passes, the second holds a layout pass inside a hung window and sends
 * commands meanwhile. The threads use the test's locals by reference, so both tests join them
 * before those locals go.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <random>
#include <thread>

#include "app/command_table.h"
#include "apps/pages.h"
#include "support/fake_host.h"
#include "support/wait.h"
#include "window_manager/adoption.h"
#include "window_manager/layout.h"
#include "window_manager/task_view.h"

namespace lumenor {
namespace {

using namespace std::chrono_literals;

// Commands from several threads against layout passes on the "main" thread, a fixed number of
// each however fast the machine. Built with ThreadSanitizer this finds races and lock-order
// inversions.
TEST(Concurrency, CommandsAndLayoutPassesShareTheStateSafely) {
  test::SimWorld w;
  w.main_window();
  for (int i = 0; i < 6; ++i) {
    const win::Hwnd h = w.app("app " + std::to_string(i));
    wm::desktop_placement(w.shell.desktop(), w.shell.desktop_slot_counter, h, *w.shell.state.current());
  }
  w.shell.state.current()->ide_instances.set({{{"i", std::nullopt, w.app("ide"), 0}}});
  w.shell.state.current()->custom_instances.set({{5, {{w.app("c1"), w.app("c2")}}}});
  w.shell.state.custom_pages.set({{5, "c", "c.exe", ""}});
  w.add_workspace(1, "two");

  std::atomic<bool> stop{false};
  std::atomic<int> commands{0};
  // Each thread has its own generator with a fixed seed, so its sequence of draws repeats from run
  // to run while the interleaving does not. Results are ignored: a refused command still exercises
  // the locks and counts.
  auto worker = [&](unsigned seed) {
    std::mt19937 rng(seed);
    while (!stop) {
      const int ws = static_cast<int>(rng() % 3);
      switch (rng() % 12) {
        case 0:
          dispatch(w.shell, "workspace_create", Json::object());
          break;
        case 1:
          dispatch(w.shell, "workspace_switch", {{"id", ws}});
          break;
        case 2:
          // Ids run from 2 to 4, so workspaces 0 and 1, the targets of the move commands, are
          // never asked to close.
          dispatch(w.shell, "workspace_close", {{"id", 2 + ws}, {"release", rng() % 2 == 0}});
          break;
        case 3:
          dispatch(w.shell, "set_current_page", {{"page", 1 + rng() % 5}});
          break;
        case 4:
          dispatch(w.shell, "report_slot_rects",
                   {{"rects",
                     Json::parse(
                         R"([{"id":"ide","rect":{"x":0,"y":40,"w":800,"h":600},"kind":"ide","page":2}])")}});
          break;
        case 5:
          dispatch(w.shell, "move_window_to_workspace",
                   {{"sourceWs", ws}, {"slot", "desktop-3"}, {"targetWs", 1}});
          break;
        case 6:
          // The target always differs from the source: 0 goes to 1, 1 to 0 and 2 to 1.
          dispatch(w.shell, "move_ide_to_workspace",
                   {{"sourceWs", ws}, {"index", 0}, {"targetWs", 1 - ws % 2}});
          break;
        case 7:
          dispatch(w.shell, "move_custom_to_workspace",
                   {{"sourceWs", ws}, {"pageId", 5}, {"index", 0}, {"targetWs", 0}});
          break;
        case 8:
          wm::toggle_task_view(w.shell);
          break;
        case 9:
          dispatch(w.shell, "workspace_list", Json::object());
          break;
        case 10:
          apps::cycle_page_forward(w.shell);
          break;
        default:
          dispatch(w.shell, "hide_overlays", Json::object());
          break;
      }
      ++commands;
    }
  };
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < 4; ++i) threads.emplace_back(worker, i + 1);
  std::size_t passes = 0;
  // Both totals are required, since fast workers could reach 10000 commands before 100 passes have
  // run beside them. Only this thread touches passes, so it needs no atomic.
  const auto overlapped = test::wait_until(
      [&] {
        passes += w.host.run_main();
        return commands >= 10000 && passes >= 100;
      },
      "10000 commands and 100 main-thread passes while the commands run", 60s);
  stop = true;
  // Joining comes before the expectations and needs stop set first, or the workers would loop
  // forever. The run_main after it handles what the last commands left queued, with no thread
  // competing.
  for (auto& t : threads) t.join();
  passes += w.host.run_main();

  EXPECT_TRUE(overlapped) << commands << " commands, " << passes << " passes";
  EXPECT_FALSE(w.shell.state.snapshot().empty());
}

// A hung program stalls only the window call made on it: no lock is held across a window
// call, so commands on every table keep answering while a layout pass waits on it.
TEST(Concurrency, AHungWindowStallsNoCommand) {
  test::SimWorld w;
  w.main_window();
  const win::Hwnd hung = w.app("hung");
  w.manage(hung, SlotKind::we_chat, "wechat-0", 3);
  w.shell.state.current()->ide_instances.set({{{"i", std::nullopt, w.app("ide"), 0}}});
  w.desktop.hang(hung);
  std::thread pass([&] { wm::layout_pass(w.shell); });
  // The commands must start only once the pass is stuck in the window call, otherwise they could
  // finish first and prove nothing.
  const auto blocked =
      test::wait_until([&] { return w.desktop.blocked_calls() > 0; }, "the pass's call on the hung window");
  // ASSERT_TRUE returns from the test, and destroying a thread that is still joinable ends the
  // process, so the pass is released and joined beforehand.
  if (!blocked) {
    w.desktop.resume(hung);
    pass.join();
  }
  ASSERT_TRUE(blocked);

  // Running the commands on their own thread lets the test give up waiting after 30 seconds
  // instead of hanging with them.
  auto answered = std::async(std::launch::async, [&] {
    std::vector<Result> results;
    for (const auto& [cmd, args] : std::vector<std::pair<const char*, Json>>{
             {"workspace_current", Json::object()},
             {"workspace_list", Json::object()},
             {"workspace_create", {{"name", "x"}}},
             {"workspace_rename", {{"id", 1}, {"name", "y"}}},
             {"set_current_page", {{"page", 2}}},
             {"report_slot_rects", {{"rects", Json::array()}}},
             {"list_desktop_windows", Json::object()},
             {"add_custom_page", {{"name", "c"}, {"exe", "c.exe"}, {"args", ""}}},
             {"task_view_close", Json::object()},
         })
      results.push_back(dispatch(w.shell, cmd, args));
    return results;
  });
  const bool in_time = answered.wait_for(30s) == std::future_status::ready;
  EXPECT_EQ(w.desktop.blocked_calls(), 1u);  // the pass was waiting all along
  // The window resumes before in_time is asserted, because the future's destructor waits for its
  // task, which could be stuck behind the hung window.
  w.desktop.resume(hung);
  pass.join();
  ASSERT_TRUE(in_time) << "a command waited for the hung window";
  for (const Result& r : answered.get()) EXPECT_TRUE(r.ok) << r.error;
}

}  // namespace
}  // namespace lumenor
