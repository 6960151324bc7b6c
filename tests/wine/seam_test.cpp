// The win32 seam against real windows and processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>

#include "registration/explorer.h"
#include "text/text.h"
#include "window_manager/adoption.h"
#include "window_manager/primitives.h"
#include "window_manager/search.h"
#include "wine_support.h"

namespace lumenor::wine {
namespace {

using namespace win;

using Seam = WineTest;

// Covers: get_window_long, set_window_long, set_window_pos (frame change).
TEST_F(Seam, RestyleAndReleaseReadBackExactly) {
  const Hwnd h = helper_window("Styles");
  const std::uint32_t before = style(h), ex_before = ex_style(h);
  ASSERT_EQ(before & win::ws::overlapped_window, win::ws::overlapped_window);
  ASSERT_TRUE(ex_before & win::ws_ex::app_window);

  wm::adoption_restyle(w.shell.desktop(), h, true);
  sync(h);
  EXPECT_EQ(style(h), (before & 0x6F30FFFF) | win::ws::visible);
  // WS_EX_WINDOWEDGE follows the frame: user32 drops it with the caption and sizing border.
  EXPECT_EQ(ex_style(h),
            (ex_before & ~(win::ws_ex::app_window | win::ws_ex::window_edge)) | win::ws_ex::tool_window);

  wm::release(w.shell.desktop(), h);
  sync(h);
  EXPECT_EQ(style(h), (((before & 0x6F30FFFF) | win::ws::visible) & 0x6F30FFFF) + 0x10CF0000);
  EXPECT_EQ(ex_style(h) & (win::ws_ex::tool_window | win::ws_ex::app_window), 0u);

  wm::adoption_restyle(w.shell.desktop(), h, false);
  sync(h);
  EXPECT_EQ(style(h) & win::ws::overlapped_window, win::ws::overlapped_window);
  EXPECT_TRUE(ex_style(h) & win::ws_ex::tool_window);
}

// Covers: set_window_pos, system_metrics, enum_windows (z-order).
TEST_F(Seam, PlaceAndParkAsEnumWindowsSeesThem) {
  const Hwnd a = helper_window("Place A"), b = helper_window("Place B");
  wm::place(w.windows, a, {100, 120, 640, 360});
  wm::park(w.windows, b);
  sync(a);
  sync(b);
  EXPECT_EQ(window_rect(a), (Rect{100, 120, 740, 480}));
  const int vx = w.windows.system_metrics(win::sm::x_virtual_screen),
            vy = w.windows.system_metrics(win::sm::y_virtual_screen);
  const Rect parked = window_rect(b);
  EXPECT_EQ(std::make_pair(parked.left, parked.top), std::make_pair(vx - 32000, vy - 32000));
  EXPECT_EQ(parked.right - parked.left, 400);   // size kept
  EXPECT_TRUE(w.windows.is_window_visible(b));  // still visible in the Win32 sense

  const auto z = w.windows.enum_windows();
  const auto pos = [&](Hwnd h) { return std::find(z.begin(), z.end(), h) - z.begin(); };
  EXPECT_LT(pos(a), pos(b));
  for (auto it = z.begin() + pos(b) + 1; it != z.end(); ++it) EXPECT_FALSE(w.windows.is_window_visible(*it));

  EXPECT_EQ(w.windows.system_metrics(win::sm::cx_screen), 1920);
  EXPECT_EQ(w.windows.system_metrics(win::sm::cy_screen), 1080);
  const auto client = w.windows.client_size(a);
  ASSERT_TRUE(client);
  EXPECT_LT(client->width, 640);  // the frame takes its share
}

// Covers: show_window, is_window_visible, is_iconic, is_window.
TEST_F(Seam, ShowHideMinimiseRestore) {
  const Hwnd h = helper_window("Shown");
  EXPECT_TRUE(w.windows.is_window(h));
  EXPECT_FALSE(w.windows.is_window(0x7FFF0));
  w.windows.show_window(h, win::sw::hide);
  sync(h);
  EXPECT_FALSE(w.windows.is_window_visible(h));
  w.windows.show_window(h, win::sw::show_no_activate);
  sync(h);
  EXPECT_TRUE(w.windows.is_window_visible(h));
  w.windows.show_window(h, win::sw::minimize);
  sync(h);
  EXPECT_TRUE(w.windows.is_iconic(h));
  w.windows.show_window(h, win::sw::restore);
  sync(h);
  EXPECT_FALSE(w.windows.is_iconic(h));

  const Hwnd minimised = helper_window("Minimised", {"--minimized"});
  EXPECT_TRUE(w.windows.is_iconic(minimised));
}

// Covers: foreground_window, set_foreground_window, window_thread_process, current_thread_id,
// allow_set_foreground_window.
TEST_F(Seam, ForegroundAcrossProcesses) {
  const Hwnd a = helper_window("Front A"), b = helper_window("Front B");
  // Each helper activates its own window as it shows it; that must be over before the shell
  // asks, or the late activation of B takes the foreground back from A.
  sync(a);
  sync(b);
  EXPECT_TRUE(w.windows.allow_set_foreground_window(w.windows.window_thread_process(a).process));
  wm::bring_to_foreground(w.windows, a);
  EXPECT_TRUE(test::wait_until([&] { return w.windows.foreground_window() == a; },
                               "w.windows.foreground_window() == a"));
  // Wine reports a foreground change made across processes late, so the immediate check in
  // bring_to_foreground may say false here; where the foreground ends up is what counts.
  wm::bring_to_foreground(w.windows, b);
  EXPECT_TRUE(test::wait_until([&] { return w.windows.foreground_window() == b; },
                               "w.windows.foreground_window() == b"));
  const ThreadProcess owner = w.windows.window_thread_process(b);
  EXPECT_NE(owner.thread, 0u);
  EXPECT_NE(owner.thread, w.windows.current_thread_id());
  EXPECT_EQ(w.windows.window_thread_process(0x7FFF0).thread, 0u);
}

// Covers: answers. A hung program in front: the seam tells it at once, bringing another window
// forward and the style calls on the hung one return without waiting for it, and the shut-down
// gives back the window that answers.
TEST_F(Seam, AHungProgramInFrontStallsNoForegroundOrStyleCall) {
  const Hwnd fine = helper_window("Answers");
  sync(fine);
  const Hwnd hung = helper_window("Hung in front", {"--hang-after", "200"});
  wm::bring_to_foreground(w.windows, hung);
  EXPECT_TRUE(eventually([&] { return w.windows.foreground_window() == hung; }));
  EXPECT_TRUE(w.windows.answers(fine));
  EXPECT_TRUE(eventually([&] { return !w.windows.answers(hung); }))
      << "the helper's window hangs after 200 ms";
  ASSERT_TRUE(wm::adoption_restyle(w.shell.desktop(), fine, true));
  w.shell.state.current()->windows.set({{"desktop-0", {"desktop-0", hung, SlotKind::desktop_app, 4, 0}},
                                        {"desktop-1", {"desktop-1", fine, SlotKind::desktop_app, 4, 1}}});

  auto calls = std::async(std::launch::async, [&] {
    const bool refused = !wm::adoption_restyle(w.shell.desktop(), hung, true);
    wm::bring_to_foreground(w.windows, fine);
    wm::release_all_windows(w.shell.desktop(), w.shell.state.snapshot());
    return refused;
  });
  // Each call on the hung window costs at most the seam's 200 ms time-out; one that waits for
  // the window never returns until its program is ended.
  if (calls.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "a call waited for the hung window";
    end_all_helpers();
  }
  EXPECT_TRUE(calls.get()) << "the hung window is not restyled";
  EXPECT_TRUE(eventually([&] { return w.windows.foreground_window() == fine; }));
  sync(fine);
  EXPECT_EQ(style(fine) & win::ws::overlapped_window, win::ws::overlapped_window) << "given back";
  EXPECT_EQ(ex_style(hung) & win::ws_ex::tool_window, 0u) << "never restyled";
}

// Covers: post_close, window_text.
TEST_F(Seam, CloseRequestsAreHonouredOrIgnoredByTheProgram) {
  const Hwnd polite = helper_window("Polite \xE4\xB8\xAD\xE6\x96\x87");  // a UTF-8 title round trip
  const Hwnd stubborn = helper_window("Stubborn", {"--ignore-close"});
  EXPECT_EQ(w.windows.window_text(polite), "Polite \xE4\xB8\xAD\xE6\x96\x87");
  EXPECT_TRUE(w.windows.post_close(polite));
  // Success means only that the close message was queued, so it is true for the window that
  // ignores it as well.
  EXPECT_TRUE(w.windows.post_close(stubborn));
  EXPECT_TRUE(wait_gone(polite));
  sync(stubborn);
  EXPECT_TRUE(w.windows.is_window(stubborn));
}

// Covers: snapshot, spawn; core searches on them.
TEST_F(Seam, ProcessTreesAndImageNames) {
  // Each "spawn" starts the helper once more with the remaining arguments: top starts a child, the
  // child starts the grandchild, and only that one opens a window.
  const Pid top = start_helper({"spawn", "spawn", "window", "Grandchild"});
  const auto h = find_window("Grandchild");
  ASSERT_TRUE(h);
  const Pid grandchild = w.windows.window_thread_process(*h).process;
  // Taken after the window was found, so all three processes are in it; at() would throw for one
  // that is not.
  const wm::ProcessMap snapshot = wm::process_snapshot(w.processes);
  ASSERT_TRUE(snapshot.count(grandchild));
  EXPECT_TRUE(text::iequals_ascii(snapshot.at(grandchild).image, "lumenor_wine_helper.exe"));
  const Pid child = snapshot.at(grandchild).parent;
  EXPECT_NE(child, top);
  EXPECT_EQ(snapshot.at(child).parent, top);
  EXPECT_EQ(snapshot.at(top).parent, w.processes.own_pid());
  EXPECT_TRUE(wm::is_descendant(grandchild, top, snapshot));
  EXPECT_FALSE(wm::is_descendant(top, grandchild, snapshot));
  // The top process has no window of its own, so the search has to follow its descendants to the
  // grandchild.
  EXPECT_EQ(wm::first_window_of_process(w.windows, w.processes, top, {}), *h);
  EXPECT_EQ(wm::first_window_by_image_name(w.windows, w.processes, "LUMENOR_WINE_HELPER.EXE", {}), *h);
  // Image names match in any case but only as a whole: a name one letter short finds nothing.
  EXPECT_EQ(wm::first_window_by_image_name(w.windows, w.processes, "lumenor_wine_helper.ex", {}),
            std::nullopt);
}

// Covers: spawn (argument quoting), run (exit codes and failures).
TEST_F(Seam, SpawnPassesTheArgumentListAndRunReportsExitCodes) {
  const auto file = std::filesystem::temp_directory_path() / "lumenor-echo.txt";
  std::filesystem::remove(file);
  const std::vector<std::string> args = {
      "plain", "two words", "", "quote\"inside", "trailing\\", "C:\\my dir\\", "\xE4\xB8\xAD\xE6\x96\x87"};
  std::vector<std::string> full = {"echo-args", file.string()};
  full.insert(full.end(), args.begin(), args.end());
  EXPECT_EQ(*w.processes.run(helper_path(), full, win::create_no_window), 0);
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines, args);

  EXPECT_EQ(*w.processes.run(helper_path(), {"exit", "7"}, win::create_no_window), 7);
  const RunResult missing = w.processes.run("no-such-program.exe", {}, win::create_no_window);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("(os error 2)"), std::string::npos);
  EXPECT_EQ(missing.error().code, 2);
  EXPECT_FALSE(w.processes.spawn("no-such-program.exe", {}, 0));
}

}  // namespace
}  // namespace lumenor::wine
