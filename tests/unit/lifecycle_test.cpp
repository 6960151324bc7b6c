#include "app/lifecycle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "app/command_table.h"
#include "apps/sweep.h"
#include "registration/explorer.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "window_manager/adoption.h"

namespace lumenor {
namespace {

using namespace std::chrono_literals;
using namespace win;

int taskkill_runs(const sim::SimProcesses& p) {
  int n = 0;
  for (const auto& c : p.calls())
    if (c.fn == "run" && c.exe == "taskkill") {
      EXPECT_EQ(c.args, (std::vector<std::string>{"/F", "/IM", "explorer.exe"}));
      EXPECT_EQ(c.flags, win::create_no_window);
      ++n;
    }
  return n;
}

// The kill is tried before anything is looked up, which is why one run is expected even with no
// Explorer. The clock staying at 0 shows that the wait comes only after Explorer has been seen
// still running.
TEST(EndExplorer, NoExplorerCostsOneRunAndNoSleep) {
  test::SimWorld w;
  end_explorer_for_startup(w.shell.platform);
  EXPECT_EQ(taskkill_runs(w.processes), 1);
  EXPECT_EQ(w.clock.now(), 0s);
  EXPECT_FALSE(end_explorer(w.processes));  // taskkill exits 128 when nothing was killed
}

// The counts fit one run at time 0 and another after each 50 ms wait: 20 waits make 1000 ms, and
// the run at 1000 ms is the 21st.
TEST(EndExplorer, EndsAnExplorerThatComesBackWithinTheDeadline) {
  test::SimWorld w;
  w.processes.add("Explorer.EXE", 4);
  // The system restarts Explorer after each kill for the first second.
  w.processes.on_run("taskkill", [&](const std::vector<std::string>&) -> RunResult {
    // Read before the loop below kills anything, since the exit code has to tell whether this run
    // found an Explorer to end.
    const bool killed = w.processes.running("explorer.exe");
    // The snapshot is a vector returned by value, so killing processes inside the loop does not
    // disturb the iteration.
    for (const auto& p : w.processes.snapshot())
      if (p.image == "Explorer.EXE") w.processes.kill(p.pid);
    // The comparison is strict: the run at 950 ms still brings Explorer back, while the one at
    // exactly 1000 ms does not, so the lookup after it finds nothing and the loop ends.
    if (w.clock.now() < 1s) w.processes.add("Explorer.EXE", 4);
    return killed ? 0 : 128;
  });
  end_explorer_for_startup(w.shell.platform);
  EXPECT_FALSE(w.processes.running("explorer.exe"));
  EXPECT_EQ(w.clock.now(), 1000ms);
  EXPECT_EQ(taskkill_runs(w.processes), 21);
}

// Here taskkill keeps failing and Explorer stays. The loop stops at its deadline instead of
// blocking startup: 60 waits of 50 ms make 3000 ms, and with the first run that gives 61 runs.
TEST(EndExplorer, GivesUpAfterThreeSeconds) {
  test::SimWorld w;
  w.processes.add("explorer.exe", 4);
  w.processes.on_run("taskkill", [](const std::vector<std::string>&) -> RunResult { return 1; });
  end_explorer_for_startup(w.shell.platform);
  EXPECT_TRUE(w.processes.running("explorer.exe"));
  EXPECT_EQ(w.clock.now(), 3000ms);
  EXPECT_EQ(taskkill_runs(w.processes), 61);
}

// Both names contain "explorer.exe", one with a suffix and one with a prefix. A substring match
// would take either for Explorer and keep retrying, so the single run proves that the whole name
// is compared.
TEST(EndExplorer, MatchesTheWholeNameIgnoringAsciiCaseOnly) {
  test::SimWorld w;
  w.processes.add("explorer.exe.bak", 4);
  w.processes.add("myexplorer.exe", 4);
  w.processes.on_run("taskkill", [](const std::vector<std::string>&) -> RunResult { return 128; });
  end_explorer_for_startup(w.shell.platform);
  EXPECT_EQ(taskkill_runs(w.processes), 1);
}

// Explorer is still in the table, but the lookup fails. The loop must take that as a reason to
// stop, or it would go on to the 61 runs of the deadline case.
TEST(EndExplorer, FailedSnapshotEndsTheLoop) {
  test::SimWorld w;
  w.processes.add("explorer.exe", 4);
  w.processes.on_run("taskkill", [](const std::vector<std::string>&) -> RunResult { return 1; });
  w.processes.fail_snapshot(true);
  end_explorer_for_startup(w.shell.platform);
  EXPECT_EQ(taskkill_runs(w.processes), 1);
}

TEST(StartExplorer, StartsFromTheSearchPathWithoutAConsole) {
  test::SimWorld w;
  EXPECT_TRUE(start_explorer(w.processes, w.registry));
  EXPECT_EQ(w.processes.calls().back(),
            (sim::ProcessCall{"spawn", "explorer.exe", {}, win::create_no_window}));
  w.processes.on_run("taskkill", [](const std::vector<std::string>&) -> RunResult { return Error{"no"}; });
  EXPECT_FALSE(end_explorer(w.processes));
}

// The main window before setup, 1280 x 800, whose size changes reach the shell as the host's do.
Hwnd open_main_window(test::SimWorld& w) {
  const Hwnd main = w.desktop.open(
      {.title = "Lumenor", .style = win::ws::popup | win::ws::visible, .width = 1280, .height = 800});
  w.host.main = main;
  w.desktop.on_resize([&w, main](Hwnd h) {
    if (h == main) on_window_event(w.shell, WindowEvent::resized);
  });
  return main;
}

TEST(Setup, RecordsAndStretchesTheMainWindowThenReportsTheResize) {
  test::SimWorld w;
  const Hwnd main = open_main_window(w);
  setup(w.shell);
  ASSERT_TRUE(w.shell.sweep.joinable());
  // Stops the background thread first, so that nothing else acts on the world while the recorded
  // calls and events are compared.
  wm::stop_sweep(w.shell);
  EXPECT_EQ(w.shell.app_handle.get(), &w.host);
  EXPECT_EQ(w.shell.state.main_window(), main);
  EXPECT_EQ(w.desktop.calls(),
            (std::vector<sim::SimCall>{{"SetWindowPos", main, {0, 0, 0, 1920, 1080, 0x64}}}));
  const auto m = w.desktop.window(main);
  EXPECT_EQ(std::tie(m.x, m.y, m.width, m.height), std::make_tuple(0, 0, 1920, 1080));
  EXPECT_EQ(w.host.events(), (std::vector<test::Event>{{"wm-resize", nullptr}}));
  // An event of kind other must not be reported to the UI, so the count stays at the one resize
  // from setup.
  on_window_event(w.shell, WindowEvent::other);
  EXPECT_EQ(w.host.events().size(), 1u);
}

// The two sizes lie on either side of the 1920 x 1080 that setup stretched to, so the window has
// to grow and then shrink.
TEST(Setup, ADisplayChangeStretchesTheMainWindowOverTheNewScreen) {
  test::SimWorld w;
  const Hwnd main = open_main_window(w);
  on_window_event(w.shell, WindowEvent::display_changed);  // before setup: no main window yet
  EXPECT_TRUE(w.desktop.calls().empty());
  setup(w.shell);
  wm::stop_sweep(w.shell);
  for (const auto& [width, height] : {std::pair{2560, 1440}, std::pair{1366, 768}}) {
    w.desktop.set_screen({.width = width, .height = height});
    // Cleared after the screen changes and before the event is sent, so each round sees just the
    // calls and events which that event caused.
    w.desktop.clear_calls();
    w.host.clear_events();
    on_window_event(w.shell, WindowEvent::display_changed);
    EXPECT_EQ(w.desktop.calls(),
              (std::vector<sim::SimCall>{{"SetWindowPos", main, {0, 0, 0, width, height, 0x64}}}));
    const auto m = w.desktop.window(main);
    EXPECT_EQ(std::tie(m.x, m.y, m.width, m.height), std::make_tuple(0, 0, width, height));
    EXPECT_EQ(w.host.events(), (std::vector<test::Event>{{"wm-resize", nullptr}}))
        << "the UI reports its slots";
  }
}

// The web view lost for good: the browser's window that shows the UI now takes the main
// window's place, the old one is hidden, and the windows are placed again for it.
TEST(Setup, ALostUiMovesToTheBrowsersWindow) {
  test::SimWorld w;
  const Hwnd old = w.main_window();
  const Hwnd browser = w.app("Lumenor - Browser", "chrome.exe");
  w.host.run_main();
  replace_main_window(w.shell, browser);
  EXPECT_FALSE(w.desktop.is_window_visible(old));
  EXPECT_EQ(w.shell.state.main_window(), browser);
  EXPECT_EQ(w.desktop.window_rect(browser), (WindowRect{0, 0, 1920, 1080}));
  EXPECT_EQ(w.host.run_main(), 1u) << "one layout pass";
  replace_main_window(w.shell, std::nullopt);  // the system browser: no window to place over
  EXPECT_EQ(w.shell.state.main_window(), std::nullopt);
  EXPECT_FALSE(w.desktop.is_window_visible(browser));
}

TEST(Setup, WithoutAMainWindowRecordsNothing) {
  test::SimWorld w;
  setup(w.shell);
  wm::stop_sweep(w.shell);
  EXPECT_EQ(w.shell.state.main_window(), std::nullopt);
  EXPECT_TRUE(w.desktop.calls().empty());
  EXPECT_EQ(w.shell.app_handle.get(), &w.host);
}

TEST(ShutDown, GivesEveryWindowBackAndStartsExplorer) {
  test::SimWorld w;
  const std::uint32_t stripped = win::ws::visible | 0x00300000 | win::ws::popup;
  auto open = [&](const char* title, std::uint32_t style, int x = 10) {
    return w.desktop.open({.title = title,
                           .style = style,
                           .ex_style = win::ws_ex::tool_window | win::ws_ex::app_window,
                           .x = x,
                           .y = x,
                           .width = 200,
                           .height = 100});
  };
  const Hwnd app = open("app", stripped);
  const Hwnd custom_managed = open("custom managed", win::ws::minimize);
  const Hwnd ide = open("ide", 0);
  // Parked windows come back on screen: where they were before the shell took them, else at
  // the screen's corner.
  const Hwnd instance = open("instance", 0, -32000);
  const Hwnd other_ws_app = open("other", win::ws::caption, -32000);
  JournalEntry recorded;
  recorded.window = other_ws_app;
  recorded.rect = {300, 200, 640, 480};
  w.shell.journal.add(recorded);
  auto ws = w.shell.state.current();
  ws->windows.set({{"desktop-0", {"desktop-0", app, SlotKind::desktop_app, 4, 0}},
                   {"custom-5", {"custom-5", custom_managed, SlotKind::custom, 5, 0}}});
  ws->ide_instances.set({{{"ide", std::nullopt, ide, 0}}});
  ws->custom_instances.set({{5, {{instance}}}});
  auto second = std::make_shared<Workspace>(1, "WORKSPACE-2");
  second->windows.set({{"qq-0", {"qq-0", other_ws_app, SlotKind::qq, 3, 1}}});
  w.shell.state.workspaces.lock()->push_back(second);

  shut_down(w.shell);

  for (Hwnd h : {app, ide, other_ws_app}) {
    const auto s = w.desktop.window(h);
    EXPECT_EQ(s.style & 0xFFFF0000,
              win::ws::visible | win::ws::overlapped_window | (h == app ? 0x00300000u : 0u))
        << s.title;
    EXPECT_EQ(s.ex_style, win::ws_ex::app_window) << s.title;
  }
  for (Hwnd h : {custom_managed, instance}) {
    EXPECT_TRUE(w.desktop.is_window_visible(h));
    EXPECT_EQ(w.desktop.window(h).ex_style,
              win::ws_ex::tool_window | win::ws_ex::app_window);  // not released
  }
  const auto app_calls = [&] {
    std::vector<sim::SimCall> out;
    for (const auto& c : w.desktop.calls())
      if (c.window == app) out.push_back(c);
    return out;
  }();
  EXPECT_EQ(app_calls, (std::vector<sim::SimCall>{
                           {"SetWindowLongPtrW", app, {win::gwl::style, 0x10CF0000 | 0x00300000}},
                           {"SetWindowLongPtrW", app, {win::gwl::ex_style, win::ws_ex::app_window}},
                           {"SetWindowPos",
                            app,
                            {static_cast<std::int64_t>(win::insert_after::not_topmost), 0, 0, 0, 0, 0x63}},
                           {"ShowWindow", app, {win::sw::show}},
                       }));
  EXPECT_EQ(w.desktop.window_rect(other_ws_app), (WindowRect{300, 200, 640, 480}));
  EXPECT_EQ(w.desktop.window_rect(instance), (WindowRect{0, 0, 200, 100}));
  EXPECT_EQ(w.desktop.window_rect(ide), (WindowRect{10, 10, 200, 100}));  // on screen: not moved
  EXPECT_EQ(ws->windows.lock()->size(), 2u);                              // the tables stay as they are
  EXPECT_EQ(w.processes.calls().back(),
            (sim::ProcessCall{"spawn", "explorer.exe", {}, win::create_no_window}));
}

// A hung program's window is neither adopted nor given back: its style calls would wait for it,
// so shut-down passes it by and gives back the rest.
TEST(ShutDown, AHungWindowIsPassedByAndTheRestGoBack) {
  test::SimWorld w;
  const Hwnd hung = w.app("hung"), fine = w.app("fine");
  w.desktop.hang(hung);
  EXPECT_FALSE(wm::adoption_restyle(w.shell.desktop(), hung, true));
  ASSERT_TRUE(wm::adoption_restyle(w.shell.desktop(), fine, true));
  w.shell.state.current()->windows.set({{"desktop-0", {"desktop-0", hung, SlotKind::desktop_app, 4, 0}},
                                        {"desktop-1", {"desktop-1", fine, SlotKind::desktop_app, 4, 1}}});
  auto done = std::async(std::launch::async, [&] { shut_down(w.shell); });
  const bool in_time = done.wait_for(30s) == std::future_status::ready;
  w.desktop.resume(hung);
  ASSERT_TRUE(in_time) << "shut-down waited for the hung window";
  EXPECT_EQ(w.desktop.blocked_calls(), 0u);
  for (const auto& c : w.desktop.calls()) EXPECT_NE(c.window, hung) << c.fn;
  EXPECT_EQ(w.desktop.window(fine).ex_style & win::ws_ex::tool_window, 0u) << "given back";
}

// A window can hang between the check and the call: that holds up only the give-back's own
// thread, the shut-down goes on after its limit and leaves the record for the watchdog.
TEST(ShutDown, AGiveBackHeldUpByAWindowLeavesTheRecordForTheWatchdog) {
  test::TempDir dir;
  test::SimWorld w;
  const Hwnd busy = w.app("busy");
  w.shell.journal.open(dir.path / "rescue.json", w.processes.own_pid());
  ASSERT_TRUE(wm::adoption_restyle(w.shell.desktop(), busy, true));
  w.manage(busy, SlotKind::desktop_app, "desktop-0", 4);
  w.desktop.hang(busy, true);  // answers the check, then takes no call
  auto done = std::async(std::launch::async, [&] { shut_down(w.shell); });
  const bool in_time = done.wait_for(30s) == std::future_status::ready;
  const bool record_kept = std::filesystem::exists(dir.path / "rescue.json");
  w.desktop.resume(busy);
  EXPECT_TRUE(in_time) << "shut-down waited for the held-up give-back";
  EXPECT_TRUE(record_kept);
  EXPECT_TRUE(test::wait_until([&] { return !w.shell.journal.contains(busy); },
                               "the give-back once the window takes calls again"));
  EXPECT_EQ(w.desktop.window(busy).ex_style & win::ws_ex::tool_window, 0u);
}

TEST(CoreCommands, QuitAppAsksTheHostToExitWithZero) {
  test::SimWorld w;
  const Result r = dispatch(w.shell, "quit_app", Json::object());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, nullptr);
  EXPECT_EQ(w.host.exit_code, 0);
}

TEST(CoreCommands, HideOverlaysHidesAllButCustomInstances) {
  test::SimWorld w;
  EXPECT_EQ(dispatch(w.shell, "hide_overlays", Json::object()).value, nullptr);
  EXPECT_TRUE(w.desktop.calls().empty());

  const Hwnd chat = w.desktop.open({.title = "chat", .style = win::ws::visible});
  const Hwnd custom = w.desktop.open({.title = "custom", .style = win::ws::visible});
  const Hwnd ide = w.desktop.open({.title = "ide", .style = win::ws::visible});
  auto ws = w.shell.state.current();
  ws->windows.set({{"wechat-0", {"wechat-0", chat, SlotKind::we_chat, 3, 0}},
                   {"custom-5", {"custom-5", custom, SlotKind::custom, 5, 0}}});
  auto other = std::make_shared<Workspace>(1, "two");
  other->ide_instances.set({{{"ide", std::nullopt, ide, 1}}});
  w.shell.state.workspaces.lock()->push_back(other);
  const Hwnd main = w.desktop.open({.title = "Lumenor", .style = win::ws::visible});
  w.shell.state.main_hwnd.set(main);
  w.desktop.clear_calls();

  EXPECT_TRUE(dispatch(w.shell, "hide_overlays", Json::object()).ok);
  EXPECT_FALSE(w.desktop.is_window_visible(chat));
  EXPECT_FALSE(w.desktop.is_window_visible(ide));
  EXPECT_TRUE(w.desktop.is_window_visible(custom));
  EXPECT_EQ(w.desktop.calls().size(), 2u);  // the main window is not touched
}

TEST(FatalErrors, StartExplorerBeforeTheUsualReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Recorder final : ProcessApi {
    std::vector<ProcessEntry> snapshot() override { return {}; }
    SpawnResult spawn(const std::string& exe, const std::vector<std::string>&, std::uint32_t flags) override {
      std::fprintf(stderr, "spawned %s flags %u\n", exe.c_str(), flags);
      return win::Pid{4};
    }
    RunResult run(const std::string&, const std::vector<std::string>&, std::uint32_t) override { return 0; }
    CaptureResult capture(const std::string&, const std::vector<std::string>&, std::uint32_t,
                          std::chrono::milliseconds) override {
      return Captured{};
    }
    bool wait_for_exit(win::Pid) override { return false; }
    std::optional<std::uint64_t> start_time(win::Pid) override { return std::nullopt; }
    Status open_document(const std::string&) override { return {}; }
    win::Pid own_pid() override { return 1; }
    std::optional<std::string> own_path() override { return std::nullopt; }
    std::optional<std::string> image_path(win::Pid) override { return std::nullopt; }
  };
  EXPECT_DEATH(
      {
        static Recorder recorder;
        static sim::SimRegistry registry;
        install_fatal_error_handler(recorder, registry);
        std::thread([] { throw std::runtime_error("boom on a worker"); }).join();
      },
      "spawned explorer.exe flags 134217728\n(.|\n)*boom on a worker");
  EXPECT_DEATH(
      {
        static Recorder recorder;
        static sim::SimRegistry registry;
        install_fatal_error_handler(recorder, registry);
        std::thread([] { std::abort(); }).join();
      },
      "spawned explorer.exe flags 134217728");
  // Installed a second time (as once the shell exists): the usual report still follows, once.
  EXPECT_DEATH(
      {
        static Recorder recorder;
        static sim::SimRegistry registry;
        install_fatal_error_handler(recorder, registry);
        install_fatal_error_handler(recorder, registry);
        std::thread([] { throw std::runtime_error("boom again"); }).join();
      },
      "^spawned explorer.exe flags 134217728\nterminate called after throwing(.|\n)*boom again");
}

// The user's windows come back before Explorer does, even when the failing thread holds a
// lock the give-back needs (then after a short wait).
TEST(FatalErrors, GiveEveryWindowBackFirstOnceTheShellExists) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool lock_held : {false, true}) {
    EXPECT_DEATH(
        {
          static sim::SimDesktop desktop;
          static sim::SimClock clock;
          static test::FakeHost host;
          struct Recorder final : ProcessApi {
            std::vector<ProcessEntry> snapshot() override { return {}; }
            SpawnResult spawn(const std::string& exe, const std::vector<std::string>&,
                              std::uint32_t) override {
              const bool framed =
                  (desktop.window(parked).style & win::ws::overlapped_window) == win::ws::overlapped_window;
              std::fprintf(stderr, "spawned %s, window %s\n", exe.c_str(), framed ? "framed" : "parked");
              return win::Pid{4};
            }
            RunResult run(const std::string&, const std::vector<std::string>&, std::uint32_t) override {
              return 0;
            }
            CaptureResult capture(const std::string&, const std::vector<std::string>&, std::uint32_t,
                                  std::chrono::milliseconds) override {
              return Captured{};
            }
            bool wait_for_exit(win::Pid) override { return false; }
            std::optional<std::uint64_t> start_time(win::Pid) override { return std::nullopt; }
            Status open_document(const std::string&) override { return {}; }
            win::Pid own_pid() override { return 1; }
            std::optional<std::string> own_path() override { return std::nullopt; }
            std::optional<std::string> image_path(win::Pid) override { return std::nullopt; }
            Hwnd parked = 0;
          };
          static Recorder recorder;
          recorder.parked =
              desktop.open({.title = "parked", .style = win::ws::visible | win::ws::popup, .pid = 7});
          static sim::SimFiles files;
          static sim::SimRegistry registry;
          static sim::SimSystemControls controls;
          static sim::SimShellLinks links;
          static sim::SimEnvironment environment;
          static Shell shell({desktop, recorder, clock, files, registry, controls, links, environment}, host,
                             std::nullopt);
          shell.state.current()->windows.set({{"qq-0", {"qq-0", recorder.parked, SlotKind::qq, 3, 0}}});
          give_back_on_fatal_error(shell);
          if (lock_held) static auto held = shell.state.current()->windows.lock();
          std::abort();
        },
        lock_held ? "spawned explorer.exe, window parked" : "spawned explorer.exe, window framed");
  }
}

}  // namespace
}  // namespace lumenor
