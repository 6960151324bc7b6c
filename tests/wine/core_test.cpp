// The core on the real seam: adoption, the layout pass, launching and giving windows back.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "app/command_table.h"
#include "registration/explorer.h"
#include "window_manager/adoption.h"
#include "window_manager/layout.h"
#include "window_manager/primitives.h"
#include "window_manager/search.h"
#include "wine_support.h"

#include <windows.h>

namespace lumenor::wine {
namespace {

using namespace win;

using Core = WineTest;

// A window of a program that is not ours: its parent has exited.
Hwnd foreign_window(const std::string& title) { return helper_window(title, {}, true); }

// Sets two foreign windows against two that must be left out: one opened by the test process
// itself and one whose process the test started. The command's effect is read from the workspace's
// window map, and its reply is checked against that map.
TEST_F(Core, AdoptsOtherProgramsWindowsButNotItsOwn) {
  const Hwnd own = open_own_window("Own window");
  const Hwnd a = foreign_window("Adopt A"), b = foreign_window("Adopt B");
  const Hwnd child = helper_window("Started by us");
  const Result r = dispatch(w.shell, "adopt_existing_windows", Json::object());
  ASSERT_TRUE(r.ok);
  std::vector<Hwnd> adopted;
  {
    // The inner block ends the lock once the handles are copied, so the test isn't holding the map
    // when it dispatches the command again below.
    auto managed = w.shell.state.current()->windows.lock();
    for (const auto& [key, m] : *managed) adopted.push_back(m.window);
  }
  EXPECT_EQ(r.value, adopted.size());
  EXPECT_NE(std::find(adopted.begin(), adopted.end(), a), adopted.end());
  EXPECT_NE(std::find(adopted.begin(), adopted.end(), b), adopted.end());
  EXPECT_EQ(std::find(adopted.begin(), adopted.end(), own), adopted.end());
  EXPECT_EQ(std::find(adopted.begin(), adopted.end(), child), adopted.end());
  // The exact count holds when the desktop shows no other adoptable window, so a stray one fails
  // here even though a and b were found.
  EXPECT_EQ(adopted.size(), 2u) << "other visible windows on the Wine desktop were adopted too";
  sync(a);
  EXPECT_TRUE(ex_style(a) & WS_EX_TOOLWINDOW);
  // A second run replies 0 because a and b are already managed; adopting must not count or add a
  // window twice.
  EXPECT_EQ(dispatch(w.shell, "adopt_existing_windows", Json::object()).value, 0);
}

TEST_F(Core, LayoutPassPlacesTheHostedWindowAtItsSlotAndParksTheRest) {
  const Hwnd ide = helper_window("Hosted IDE"), other = helper_window("Other IDE"),
             chat = helper_window("Chat");
  auto ws = w.shell.state.current();
  for (Hwnd h : {ide, other, chat}) wm::adoption_restyle(w.shell.desktop(), h, true);
  // The trailing 1 is the active index, so the second entry, "b" with the window ide, takes the
  // slot, while "a" is parked although it belongs to the same page.
  ws->ide_instances.set({{{"a", std::nullopt, other, 0}, {"b", std::nullopt, ide, 0}}, 1});
  ws->windows.lock()->insert_or_assign("wechat-0", ManagedWindow{"wechat-0", chat, SlotKind::we_chat, 3, 0});
  ASSERT_TRUE(dispatch(w.shell, "report_slot_rects",
                       {{"rects", Json::parse(R"([{"id":"ide","rect":{"x":0,"y":48,"w":1920,"h":1032},
                                                    "kind":"ide","page":2},
                                                   {"id":"wechat","rect":{"x":30,"y":60,"w":900,"h":1000},
                                                    "kind":"we_chat","page":3}])")}})
                  .ok);
  // Set before run_main, so the layout work done there already sees page 2, the page named in the
  // ide slot.
  ws->current_page.set(2);
  w.host.run_main();
  for (Hwnd h : {ide, other, chat}) sync(h);
  // Slots give a width and height, Rect gives edges: top 48 plus height 1032 makes the bottom
  // 1080.
  EXPECT_EQ(window_rect(ide), (Rect{0, 48, 1920, 1080}));
  EXPECT_TRUE(w.windows.is_window_visible(ide));
  EXPECT_EQ(window_rect(other).left, -32000);
  EXPECT_EQ(window_rect(chat).top, -32000);

  // Setting the page changes state alone here; the explicit pass is what moves the windows,
  // swapping chat in and ide out.
  ws->current_page.set(3);
  wm::layout_pass(w.shell);
  for (Hwnd h : {ide, chat}) sync(h);
  const Rect c = window_rect(chat);
  EXPECT_EQ(std::make_pair(c.left, c.top), std::make_pair(30, 60));
  EXPECT_EQ(c.right - c.left, 400);  // moved, not resized
  EXPECT_EQ(window_rect(ide).left, -32000);
}

// The helper is told to delay its window, so the command has to keep looking after the process
// starts. Its reply is the key under which the window is stored in the map.
TEST_F(Core, LaunchAppWaitsForTheNewWindowAndPlacesIt) {
  const Result r =
      dispatch(w.shell, "launch_app", {{"target", helper_path()}, {"args", "window Launched --delay 400"}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, "desktop-1");
  const Hwnd h = w.shell.state.current()->windows.lock()->at("desktop-1").window;
  sync(h);
  EXPECT_EQ(w.windows.window_text(h), "Launched");
  EXPECT_EQ(window_rect(h), (Rect{0, 0, 768, 640}));  // no main window: the fixed size
  EXPECT_TRUE(ex_style(h) & WS_EX_TOOLWINDOW);
  // Taken while the program still runs, since its process entry is needed to show that the tests'
  // process is its direct parent.
  const wm::ProcessMap snapshot = wm::process_snapshot(w.processes);
  const auto launched = snapshot.find(w.windows.window_thread_process(h).process);
  ASSERT_NE(launched, snapshot.end());
  EXPECT_EQ(launched->second.parent, w.processes.own_pid());
  w.windows.post_close(h);
  EXPECT_TRUE(wait_gone(h));
}

TEST_F(Core, ReleaseAtExitGivesTheFramesBack) {
  const Hwnd app = helper_window("Released app"), ide = helper_window("Released IDE");
  auto ws = w.shell.state.current();
  wm::adoption_restyle(w.shell.desktop(), app, true);
  wm::adoption_restyle(w.shell.desktop(), ide, true);
  // The two windows sit in different stores, app in the window map and ide in the instance list,
  // so the release has to go through both.
  ws->windows.lock()->insert_or_assign("desktop-1",
                                       ManagedWindow{"desktop-1", app, SlotKind::desktop_app, 4, 0});
  ws->ide_instances.set({{{"i", std::nullopt, ide, 0}}});
  sync(ide);
  // Measured after the restyle but before parking, because this is the position the release must
  // bring back.
  const Rect before = window_rect(ide);
  wm::park(w.windows, ide);
  sync(ide);
  ASSERT_EQ(window_rect(ide).left, -32000);
  wm::release_all_windows(w.shell.desktop(), w.shell.state.snapshot());
  for (Hwnd h : {app, ide}) {
    sync(h);
    // WS_OVERLAPPEDWINDOW is several bits, so the masked style is compared with the whole set; a
    // nonzero check would pass with just one of them restored.
    EXPECT_EQ(style(h) & (WS_OVERLAPPEDWINDOW | WS_VISIBLE), WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    EXPECT_EQ(ex_style(h) & WS_EX_TOOLWINDOW, 0u);
  }
  // A parked window comes back on screen, where it was before it was parked.
  EXPECT_EQ(window_rect(ide).left, before.left);
  EXPECT_EQ(window_rect(ide).top, before.top);
}

// The layout pass moves a hung program's window with the asynchronous forms: it finishes,
// and commands answer, although the window never handles another message.
TEST_F(Core, AHungProgramsWindowNeverBlocksTheLayoutPass) {
  const Hwnd hung = helper_window("Hung", {"--hang-after", "300"});
  const Hwnd live = helper_window("Live");
  // The helper answers messages at first and hangs later. SendMessageTimeoutW returns 0 once
  // WM_NULL goes unanswered, so the passes below start against a window that is really hung.
  ASSERT_TRUE(test::wait_until(
      [&] {
        DWORD_PTR ignored = 0;
        return !SendMessageTimeoutW(reinterpret_cast<HWND>(hung), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 100,
                                    &ignored);
      },
      "!SendMessageTimeoutW(reinterpret_cast<HWND>(hung), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 100, &ignored)"));
  auto ws = w.shell.state.current();
  ws->windows.lock()->insert_or_assign("wechat-0", ManagedWindow{"wechat-0", hung, SlotKind::we_chat, 3, 0});
  ws->windows.lock()->insert_or_assign("qq-0", ManagedWindow{"qq-0", live, SlotKind::qq, 3, 0});
  ASSERT_TRUE(dispatch(w.shell, "report_slot_rects",
                       {{"rects", Json::parse(R"([{"id":"qq","rect":{"x":700,"y":50,"w":600,"h":600},
                                                  "kind":"qq","page":3}])")}})
                  .ok);
  ws->current_page.set(3);

  // Runs on its own thread so that a blocked call shows up as a timeout in wait_for. The steps
  // place the windows for page 3, leave for page 1, then hide everything.
  auto pass = std::async(std::launch::async, [&] {
    wm::layout_pass(w.shell);
    ws->current_page.set(1);
    wm::layout_pass(w.shell);
    wm::hide_all_external_windows(w.shell.desktop(), w.shell.state.snapshot());
  });
  ASSERT_EQ(pass.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "blocked on the hung window";
  EXPECT_TRUE(dispatch(w.shell, "workspace_list", Json::object()).ok);
  // The live window alone is synced, as the hung one no longer handles messages. Being hidden
  // proves the last step was reached, not just the first pass.
  sync(live);
  EXPECT_FALSE(w.windows.is_window_visible(live));  // the live window followed every step
}

// Whatever Wine's explorer.exe does, this states it: it starts, taskkill ends it with exit 0,
// and a second taskkill finds none.
TEST(Explorer, EndAndStartAgainstWinesOwnExplorer) {
  RealWorld w;
  auto explorers = [&] {
    int n = 0;
    for (const auto& p : w.processes.snapshot()) n += p.image == "explorer.exe";
    return n;
  };
  EXPECT_TRUE(start_explorer(w.processes, w.registry));
  // At least one rather than exactly one, because an explorer may already have been running before
  // the start.
  EXPECT_GE(explorers(), 1);
  EXPECT_TRUE(end_explorer(w.processes));
  end_explorer_for_startup(w.shell.platform);
  EXPECT_EQ(explorers(), 0);
  // The same call returned true while there was a process to end; false here is the answer when
  // none is left.
  EXPECT_FALSE(end_explorer(w.processes));
}

}  // namespace
}  // namespace lumenor::wine
