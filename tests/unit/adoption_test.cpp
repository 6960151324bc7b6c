/*
 * Tests how windows of other programs are found, restyled, placed in slots and given back, on a
 * simulated desktop with its own processes, clock and shell. Most tests set up a SimWorld, send a
 * command through run(), then compare window styles, the workspace's windows and slot_rects, and
 * the recorded calls. Time is simulated: what a test hands to clock.after happens while the
 * command under test is waiting, so it must be registered before the command runs or from a spawn
 * or open callback. Work left for the window thread takes effect at host.run_main().
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

#include "app/command_table.h"
#include "support/fake_host.h"
#include "window_manager/adoption.h"
#include "window_manager/search.h"

namespace lumenor {
namespace {

using namespace win;
using namespace std::chrono_literals;

// args is JSON text, parsed here, so a backslash in a path has to be doubled even within a raw
// string.
Result run(test::SimWorld& w, const char* cmd, const char* args = "{}") {
  return dispatch(w.shell, cmd, Json::parse(args));
}

// Stripping clears the bits 0x80CF0000 (popup and the overlapped frame) and sets visible:
// 0xFFFFFFFF becomes 0x7F30FFFF, and 0x00300000 becomes 0x10300000. With or without stripping, the
// extended style loses app_window (0x00040000) and gains tool_window (0x80), so 0x00040100 becomes
// 0x00000180.
TEST(Adoption, RestyleArithmeticOnTheLow32Bits) {
  test::SimWorld w;
  struct Case {
    std::uint32_t style, ex_style;
    bool strip;
    std::uint32_t new_style, new_ex_style;
  };
  const Case cases[] = {
      {0x94CF0000, 0x00040100, true, 0x14000000 | win::ws::visible, 0x00000180},
      {0x94CF0000, 0x00040100, false, 0x94CF0000, 0x00000180},
      {0x00300000, 0x00000080, true, 0x10300000, 0x00000080},
      {0xFFFFFFFF, 0xFFFFFFFF, true, 0x7F30FFFF, 0xFFFBFFFF},
  };
  for (const Case& c : cases) {
    const Hwnd h = w.desktop.open({.title = "x", .style = c.style, .ex_style = c.ex_style});
    wm::adoption_restyle(w.shell.desktop(), h, c.strip);
    EXPECT_EQ(w.desktop.window(h).style, c.new_style);
    EXPECT_EQ(w.desktop.window(h).ex_style, c.new_ex_style);
    // 0x63 keeps size and position, has the frame recalculated and shows the window. Win32 caches
    // frame data, so a style change shows up reliably only after such a call. The no-activate flag
    // is absent, which is why the window comes to the foreground.
    EXPECT_EQ(w.calls_for(h).back(), (sim::SimCall{"SetWindowPos", h, {0, 0, 0, 0, 0, 0x63}}));
    EXPECT_EQ(w.desktop.foreground_window(), h);  // activated

    wm::release(w.shell.desktop(), h);
    // The mask drops popup, visible and the frame bits, so adding 0x10CF0000 (visible and the full
    // frame) can't carry into other bits. The unstripped 0x94CF0000 masks to 0x04000000 and ends
    // as 0x14CF0000: a popup doesn't get its popup bit back.
    EXPECT_EQ(w.desktop.window(h).style, (c.new_style & 0x6F30FFFF) + 0x10CF0000);
    EXPECT_EQ(w.desktop.window(h).ex_style, c.new_ex_style & ~win::ws_ex::tool_window);
  }
}

// The walk up the parents has a bound, so it ends even if the parent links form a loop. From 100,
// 63 steps lead to 37; 36 would take one more.
TEST(Search, IsDescendantLooksAt63Ancestors) {
  wm::ProcessMap chain;
  for (Pid p = 1; p <= 100; ++p) chain[p] = {"p.exe", p - 1};  // 100's parent is 99, ...
  EXPECT_TRUE(wm::is_descendant(100, 100, chain));
  EXPECT_TRUE(wm::is_descendant(100, 37, chain));  // the 63rd ancestor
  EXPECT_FALSE(wm::is_descendant(100, 36, chain));
  EXPECT_FALSE(wm::is_descendant(100, 200, chain));
  // A process counts as its own descendant even when the map doesn't hold it.
  EXPECT_TRUE(wm::is_descendant(7, 7, {}));
  EXPECT_FALSE(wm::is_descendant(7, 6, {}));
}

// Names compare without regard to case, and "Code.exe.bak" shows that a matching start isn't
// enough. A hidden window still counts, so the input method windows, hidden as well, are left out
// for their titles and not for being hidden.
TEST(Search, WindowsByImageNameNeedATitleTheWholeNameAndNoInputMethod) {
  test::SimWorld w;
  const Hwnd code = w.app("main.cpp - Code", "Code.exe");
  const Hwnd hidden = w.app("hidden", "CODE.EXE");
  w.desktop.show_window(hidden, win::sw::hide);
  w.app(" \t\xE3\x80\x80", "Code.exe");  // white space only, an ideographic space among it
  w.app("other", "Code.exe.bak");
  for (const char* input_method : {"Default IME", "MSCTFIME UI", "IME"})
    w.desktop.show_window(w.app(input_method, "Code.exe"), win::sw::hide);
  // The result is in the desktop's order, topmost first, so the window opened later leads.
  EXPECT_EQ(wm::windows_by_image_name(w.desktop, w.processes, {"code.exe", "x.exe"}),
            (std::vector<Hwnd>{hidden, code}));
  // The last argument lists windows to pass over: hidden would come first but is excluded.
  EXPECT_EQ(wm::first_window_by_image_name(w.desktop, w.processes, "Code.exe", {hidden}), code);
  // With no process snapshot a window can't be matched to an image, and the search gives an empty
  // list instead of an error.
  w.processes.fail_snapshot(true);
  EXPECT_TRUE(wm::windows_by_image_name(w.desktop, w.processes, {"Code.exe"}).empty());
}

TEST(Search, WaitsPollEvery150msAndTimeOutWithTheirTexts) {
  test::SimWorld w;
  auto r = wm::wait_for_process_window(w.desktop, w.processes, w.clock, 4242, {}, 20s);
  EXPECT_EQ(r.error().message, "timed out waiting for window of pid 4242");
  // The limit is checked between polls, so a wait overshoots it by up to one interval: 133 polls
  // of 150 ms make 19.95 s, and the 134th ends at 20.1 s.
  EXPECT_GT(w.clock.now(), 20s);
  EXPECT_LT(w.clock.now(), 20s + 151ms);

  r = wm::wait_for_image_window(w.desktop, w.processes, w.clock, "Code.exe", {});
  EXPECT_EQ(r.error().message, "timed out waiting for [\"Code.exe\"] window");
  // The name is escaped as in a quoted string, so a quote or backslash in it can't blur where it
  // ends.
  r = wm::wait_for_image_window(w.desktop, w.processes, w.clock, "a\"b\\c", {});
  EXPECT_EQ(r.error().message, "timed out waiting for [\"a\\\"b\\\\c\"] window");

  // A window of a grandchild that turns up after a second is found on the next poll.
  const Pid parent = w.processes.add("launcher.exe", 4);
  const auto start = w.clock.now();
  Hwnd late = 0;
  w.clock.after(1s, [&] {
    const Pid child = w.processes.add("helper.exe", parent);
    const Pid grandchild = w.processes.add("app.exe", child);
    late = w.desktop.open({.title = "late", .style = win::ws::visible, .pid = grandchild});
  });
  r = wm::wait_for_process_window(w.desktop, w.processes, w.clock, parent, {}, 20s);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, late);
  // The window opens at 1000 ms; the poll at 900 ms misses it and the seventh, at 7 x 150 = 1050
  // ms, finds it.
  EXPECT_EQ(w.clock.now() - start, 1050ms);
}

// A world with a main window and two custom pages. The first names a program whose windows
// ordinary adoption must leave alone; the second has a path that ends in a backslash and so gives
// no file name to match.
struct AdoptWorld : test::SimWorld {
  AdoptWorld() {
    main = main_window();
    shell.state.custom_pages.set({{5, "Music", "C:\\Apps\\Player.EXE", ""}, {6, "Bad", "C:\\Apps\\", ""}});
  }
  Hwnd main;
};

// Apart from notes and orphan, the windows here each have a reason to be left out: the shell's own
// process tree, a custom page's program (matched without regard to case), a blank title, an input
// method's title, the tool window style, being hidden, or being managed already.
TEST(AdoptExistingWindows, TakesOverOrdinaryWindowsOnly) {
  AdoptWorld w;
  const Hwnd notes = w.app("Notes", "notes.exe");
  // A process missing from the snapshot is no reason to refuse: the window is taken all the same.
  const Hwnd orphan =
      w.desktop.open({.title = "orphan", .style = win::ws::visible, .pid = 9999});  // not in the snapshot
  const Pid own = w.processes.own_pid();
  const Pid child = w.processes.add("child.exe", own);
  const Pid grandchild = w.processes.add("grandchild.exe", child);
  w.desktop.open({.title = "child", .style = win::ws::visible, .pid = child});
  w.desktop.open({.title = "grandchild", .style = win::ws::visible, .pid = grandchild});
  w.desktop.open({.title = "own", .style = win::ws::visible, .pid = own});
  w.app("player", "player.exe");
  w.app("   ", "blank.exe");
  w.app("MSCTFIME UI", "ime.exe");
  w.app("Default IME", "ime.exe");
  const Hwnd tool = w.app("tool", "tool.exe");
  w.desktop.set_window_long(tool, win::gwl::ex_style, win::ws_ex::tool_window);
  const Hwnd hidden = w.app("hidden", "hidden.exe");
  w.desktop.show_window(hidden, win::sw::hide);
  const Hwnd known = w.app("known", "known.exe");
  w.manage(known, SlotKind::qq, "qq-0", 3);
  // With the tool window style gone, the workspace's own record of the handle is what keeps this
  // window from being taken twice.
  w.desktop.set_window_long(known, win::gwl::ex_style, 0);  // even without the marker

  const Result r = run(w, "adopt_existing_windows");
  EXPECT_EQ(r.value, 2);
  const auto managed = *w.shell.state.current()->windows.lock();
  EXPECT_EQ(managed.at("desktop-1").window, orphan);  // enumeration order: top first
  EXPECT_EQ(managed.at("desktop-2").window, notes);
  EXPECT_EQ(managed.at("desktop-2"), (ManagedWindow{"desktop-2", notes, SlotKind::desktop_app, 4, 0}));
  // app_window has to go as well as tool_window come, since Windows gives a window with app_window
  // a taskbar button.
  EXPECT_EQ(w.desktop.window(notes).ex_style & (win::ws_ex::tool_window | win::ws_ex::app_window),
            win::ws_ex::tool_window);
  EXPECT_EQ(w.host.run_main(), 1u);

  EXPECT_EQ(run(w, "adopt_existing_windows").value, 0);  // the marker keeps them from a second adoption
}

// The cascade counts the desktop's windows only: a chat or custom page window held beside
// them moves no corner.
TEST(DesktopPlacement, SizesFromTheMainWindowAndCascades) {
  struct Case {
    std::optional<std::pair<int, int>> client;
    int w, h;
    bool chat_and_custom_held = false;
  };
  const Case cases[] = {{{{1920, 1080}}, 1152, 864},
                        {{{400, 200}}, 320, 240},
                        {std::nullopt, 768, 640},
                        {{{1920, 1080}}, 1152, 864, true}};
  for (const Case& c : cases) {
    test::SimWorld w;
    if (c.client) w.main_window(c.client->first, c.client->second);
    auto ws = w.shell.state.current();
    if (c.chat_and_custom_held) {
      w.manage(w.app("WeChat", "WeChat.exe"), SlotKind::we_chat, "wechat-0", 3);
      w.manage(w.app("Viewer", "viewer.exe"), SlotKind::custom, "custom-5", 5);
    }
    std::vector<int> corners;
    // Seven windows, one more than the cascade has corners: offsets grow by 40 up to 200, then
    // start again at 0, while the slot number goes on to 7.
    for (int i = 0; i < 7; ++i) {
      const Hwnd h = w.app("app " + std::to_string(i));
      const std::string key =
          wm::desktop_placement(w.shell.desktop(), w.shell.desktop_slot_counter, h, *ws).value();
      EXPECT_EQ(key, "desktop-" + std::to_string(i + 1));
      const auto s = w.desktop.window(h);
      EXPECT_EQ(s.x, s.y);
      EXPECT_EQ(std::make_pair(s.width, s.height), std::make_pair(c.w, c.h));
      // The stored slot rectangle must agree with where the window really is.
      EXPECT_EQ(ws->slot_rects.lock()->at(key),
                (SlotReport{key, {s.x, s.y, c.w, c.h}, SlotKind::desktop_app, 4}));
      corners.push_back(s.x);
    }
    EXPECT_EQ(corners, (std::vector<int>{0, 40, 80, 120, 160, 200, 0}));
  }
}

TEST(LaunchApp, SplitsArgumentsAtWhiteSpaceAndPlacesTheNewWindow) {
  AdoptWorld w;
  w.processes.on_spawn("tool.exe", [&](Pid pid, const std::vector<std::string>&) {
    // pid is captured by value because this runs after the spawn callback has returned and its
    // parameters are gone.
    w.clock.after(300ms,
                  [&w, pid] { w.desktop.open({.title = "Tool", .style = win::ws::visible, .pid = pid}); });
  });
  // Quotes don't group: "c d" arrives as two arguments that keep their quote marks. The double
  // space adds no empty argument, and the tab and the ideographic space U+3000 separate like a
  // blank.
  const Result r = run(w, "launch_app", R"({"target":"C:\\bin\\tool.exe","args":"a  b\t\"c d\"\u3000e"})");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, "desktop-1");
  EXPECT_EQ(w.processes.calls().back(),
            (sim::ProcessCall{"spawn", "C:\\bin\\tool.exe", {"a", "b", "\"c", "d\"", "e"}, 0}));
  EXPECT_EQ(w.shell.state.current()->windows.lock()->at("desktop-1").kind, SlotKind::desktop_app);
  EXPECT_EQ(w.host.run_main(), 1u);
}

TEST(LaunchApp, NeverReturnsAWindowAlreadyManagedAndReportsFailures) {
  AdoptWorld w;
  // The program's one window is managed already, and belongs to the started process's tree.
  const Hwnd existing = w.app("Editor", "editor.exe");
  w.manage(existing, SlotKind::desktop_app, "desktop-7", 4);
  w.processes.on_spawn("editor.exe", [&](Pid pid, const std::vector<std::string>&) {
    // Puts the managed window into the new process's tree, so that being managed already is the
    // one thing that rules it out, and the launch has to time out.
    w.processes.set_parent(w.desktop.window(existing).pid, pid);
  });
  const Result r = run(w, "launch_app", R"({"target":"editor.exe","args":""})");
  // The process started last is at the end of the snapshot.
  const Pid started = w.processes.snapshot().back().pid;
  EXPECT_EQ(r.error, "timed out waiting for window of pid " + std::to_string(started));
  EXPECT_EQ(w.shell.state.current()->windows.lock()->size(), 1u);
  EXPECT_TRUE(w.processes.running("editor.exe"));  // left running

  EXPECT_EQ(run(w, "launch_app", R"({"target":"","args":""})").error,
            "failed to launch : The system cannot find the file specified. (os error 2)");
}

// A shortcut file starts through the shell as Explorer starts it (its own target, arguments and
// folder), and the window of the process the shell started is taken over.
TEST(LaunchApp, AShortcutFileStartsThroughTheShell) {
  AdoptWorld w;
  const std::string folder = "C:\\Users\\u\\Desktop";
  w.links.add_file(folder, "Notes.LNK",
                   LinkData{"%windir%\\system32\\notepad.exe", "\"C:\\x\\some notes.txt\""});
  w.links.on_open([&](const sim::SimShellLinks::Open&) -> Expected<ShellStarted> {
    const Pid pid = w.processes.add("notepad.exe", w.processes.own_pid());
    w.clock.after(
        300ms, [&w, pid] { w.desktop.open({.title = "some notes", .style = win::ws::visible, .pid = pid}); });
    return ShellStarted{pid, nullptr};
  });
  // The caller's "x y" must not reach the shell: the recorded open has empty arguments, since the
  // shortcut brings its own.
  const Result r = run(w, "launch_app", R"({"target":"C:\\Users\\u\\Desktop\\Notes.LNK","args":"x y"})");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(w.links.opens(),
            (std::vector<sim::SimShellLinks::Open>{{"C:\\Users\\u\\Desktop\\Notes.LNK", "", false}}));
  for (const auto& c : w.processes.calls()) EXPECT_NE(c.fn, "spawn") << c.exe;
  EXPECT_EQ(
      w.desktop.window_text(w.shell.state.current()->windows.lock()->at(r.value.get<std::string>()).window),
      "some notes");

  // The shell handed the start to another process and gave no pid: the new window of the
  // shortcut's program is taken.
  w.links.on_open([&](const sim::SimShellLinks::Open&) -> Expected<ShellStarted> {
    // With no pid to follow, the wait goes by the image name in the shortcut's target, here in
    // other letter case. The "some notes" window has that image too but is managed by now, so it
    // can't be the answer.
    w.clock.after(300ms, [&w] {
      w.desktop.open(
          {.title = "more notes", .style = win::ws::visible, .pid = w.processes.add("NOTEPAD.EXE", 4)});
    });
    return ShellStarted{};
  });
  const Result handed = run(w, "launch_app", R"({"target":"C:\\Users\\u\\Desktop\\Notes.LNK","args":""})");
  ASSERT_TRUE(handed.ok) << handed.error;
  EXPECT_EQ(w.desktop.window_text(
                w.shell.state.current()->windows.lock()->at(handed.value.get<std::string>()).window),
            "more notes");

  // When the user declines, the shell's message is passed on as it is, behind the target's name.
  w.links.on_open([](const sim::SimShellLinks::Open&) -> Expected<ShellStarted> {
    return Error{"The operation was canceled by the user.", 1223};
  });
  EXPECT_EQ(run(w, "launch_app", R"({"target":"C:\\Users\\u\\Desktop\\Notes.lnk","args":""})").error,
            "failed to launch C:\\Users\\u\\Desktop\\Notes.lnk: The operation was canceled by the user.");
}

// Elevation is asked for only when the user asks, after the error of a program that needs it.
TEST(LaunchApp, AProgramThatNeedsElevationStartsElevatedOnlyWhenAsked) {
  AdoptWorld w;
  // 740 is the Windows error for a program that requires elevation. The launch reports it with a
  // hint and doesn't turn to the shell by itself.
  w.processes.fail_spawn("setup.exe",
                         Error{"The requested operation requires elevation. (os error 740)", 740});
  const Result refused = run(w, "launch_app", R"({"target":"C:\\bin\\setup.exe","args":"/q \"a b\""})");
  EXPECT_EQ(
      refused.error,
      "failed to launch C:\\bin\\setup.exe: The requested operation requires elevation. (os error 740) (it "
      "needs elevation: launch it elevated to be asked)");
  EXPECT_TRUE(w.links.opens().empty()) << "no elevation prompt unasked";
  w.links.on_open([&](const sim::SimShellLinks::Open&) -> Expected<ShellStarted> {
    const Pid pid = w.processes.add("setup.exe", 4);
    w.desktop.open({.title = "Setup", .style = win::ws::visible, .pid = pid});
    return ShellStarted{pid, nullptr};
  });
  const Result r =
      run(w, "launch_app", R"({"target":"C:\\bin\\setup.exe","args":"/q \"a b\"","elevated":true})");
  EXPECT_TRUE(r.ok) << r.error;
  // The shell gets the arguments as one string with the quotes intact, unlike a spawn, which gets
  // them split at white space.
  EXPECT_EQ(w.links.opens(),
            (std::vector<sim::SimShellLinks::Open>{{"C:\\bin\\setup.exe", "/q \"a b\"", true}}));
}

// Windows 11 starts some programs through a launcher that exits while the real window belongs
// to a process that is not its descendant: a new window of the program's image within the wait
// is taken; one of that image from before the start is not, nor one of another image.
TEST(LaunchApp, ANewWindowOfTheProgramsImageFromAnotherProcessIsTaken) {
  struct Case {
    const char* image;  // of the process that shows the window
    bool taken;
  };
  for (const Case c : {Case{"Notepad.exe", true}, Case{"other.exe", false}}) {
    SCOPED_TRACE(c.image);
    AdoptWorld w;
    // Has the right image but was open before the launch, so taking it would hand the user an old
    // window as the new one.
    const Hwnd before = w.app("Old notes", "notepad.exe");
    w.processes.on_spawn("notepad.exe", [&](Pid pid, const std::vector<std::string>&) {
      w.clock.after(100ms, [&w, pid, image = std::string(c.image)] {
        // With the launcher gone and the real process under another parent, the search by process
        // tree finds nothing, which leaves the image name to go by.
        w.processes.kill(pid);  // the launcher ends
        const Pid real = w.processes.add(image, 4);
        w.desktop.open({.title = "Untitled - Notepad", .style = win::ws::visible, .pid = real});
      });
    });
    const Result r = run(w, "launch_app", R"({"target":"C:\\Windows\\notepad.exe","args":""})");
    ASSERT_EQ(r.ok, c.taken) << r.error;
    // The launch that finds no window gives an error and no slot, so there is nothing more to look
    // up.
    if (!c.taken) continue;
    const Hwnd taken = w.shell.state.current()->windows.lock()->at(r.value.get<std::string>()).window;
    EXPECT_NE(taken, before);
    EXPECT_EQ(w.desktop.window_text(taken), "Untitled - Notepad");
  }
}

// The target workspace is looked up after the window is found, not when the command starts: the
// switch at 2 s makes workspace 1 current, and the entry lands there with that index. The window
// is found through the started process, since procName matches nothing here.
TEST(LaunchAndAttach, StripsTheFrameAndStoresInTheWorkspaceCurrentAfterTheWait) {
  AdoptWorld w;
  auto second = w.add_workspace(1, "two");
  w.processes.on_spawn("chat.exe", [&](Pid pid, const std::vector<std::string>&) {
    w.clock.after(2s, [&w, pid] {
      w.shell.state.current_workspace.set(1);  // the user switched during the wait
      w.desktop.open({.title = "Chat", .style = win::ws::visible | win::ws::overlapped_window, .pid = pid});
    });
  });
  const Result r =
      run(w, "launch_and_attach",
          R"({"exe":"chat.exe","args":["--x"],"procName":"ignored","slot":"wechat-0","kind":"we_chat",
                           "page":3})");
  ASSERT_TRUE(r.ok) << r.error;
  // The value is the window handle, where launch_app returns the slot's key.
  const Hwnd h = r.value.get<Hwnd>();
  EXPECT_EQ(second->windows.lock()->at("wechat-0"), (ManagedWindow{"wechat-0", h, SlotKind::we_chat, 3, 1}));
  EXPECT_EQ(w.desktop.window(h).style, win::ws::visible);
  // Attaching stores the window but no rectangle, unlike desktop_placement, which records both.
  EXPECT_TRUE(second->slot_rects.lock()->empty());
}

// An elevated program's window refuses SetWindowLongPtr: it stays as it was, unmanaged, and the
// refusal is logged, whichever way it would have been taken over.
TEST(Adoption, AWindowThatRefusesTheRestyleIsNotAdopted) {
  // The default logger is swapped for one that writes into this stream. The sink keeps a reference
  // to it, so the previous logger must be back before the stream goes out of scope.
  std::ostringstream log;
  const auto previous = spdlog::default_logger();
  spdlog::set_default_logger(
      std::make_shared<spdlog::logger>("test", std::make_shared<spdlog::sinks::ostream_sink_mt>(log)));
  AdoptWorld w;
  // regedit.exe is running from the start, for the adoption command to meet; admin.exe shows its
  // elevated window when launched. The load gives nullopt on success and an error otherwise.
  ASSERT_EQ(w.load_world(R"({"programs": {"admin.exe": {"windows": [{"title": "Admin", "elevated": true}]}},
                             "running": [{"image": "regedit.exe", "windows": [{"title": "Registry", "elevated": true}]}]})"),
            std::nullopt);
  const Hwnd notes = w.app("Notes", "notes.exe");
  Hwnd registry = 0;
  for (Hwnd h : w.desktop.enum_windows())
    if (w.desktop.window_text(h) == "Registry") registry = h;
  ASSERT_NE(registry, 0u);
  const sim::SimWindow before = w.desktop.window(registry);

  // One refusal doesn't stop the pass: Notes is still adopted, and the count leaves out the window
  // that refused.
  EXPECT_EQ(run(w, "adopt_existing_windows").value, 1);
  EXPECT_EQ(w.shell.state.current()->managed_handles(), std::vector<Hwnd>{notes});
  EXPECT_EQ(w.desktop.window(registry).style, before.style);
  EXPECT_EQ(w.desktop.window(registry).ex_style, before.ex_style);

  const std::string refused = wm::refused_restyle;
  EXPECT_EQ(run(w, "launch_app", R"({"target":"admin.exe","args":""})").error, refused);
  EXPECT_EQ(run(w, "launch_and_attach",
                R"({"exe":"admin.exe","args":[],"procName":"","slot":"wechat-0","kind":"we_chat","page":3})")
                .error,
            refused);
  EXPECT_EQ(w.shell.state.current()->managed_handles(), std::vector<Hwnd>{notes});
  spdlog::set_default_logger(previous);
  EXPECT_NE(log.str().find("\"Registry\" refused the restyle (an elevated program?): not adopted"),
            std::string::npos)
      << log.str();
  EXPECT_NE(log.str().find("\"Admin\" refused the restyle"), std::string::npos) << log.str();
}

TEST(DesktopCommands, DetachListFocusAndClose) {
  AdoptWorld w;
  const Hwnd notes = w.app("Notes", "notes.exe");
  const Hwnd custom = w.app("Custom", "custom.exe");
  auto ws = w.shell.state.current();
  // Placed through the real function, so that the window has both a windows entry and a slot
  // rectangle for detaching to remove.
  const std::string key =
      wm::desktop_placement(w.shell.desktop(), w.shell.desktop_slot_counter, notes, *ws).value();
  w.manage(custom, SlotKind::custom, "custom-5", 5);
  w.desktop.show_window(custom, win::sw::hide);

  EXPECT_EQ(run(w, "list_desktop_windows").value, Json::parse(R"([{"slot":"desktop-1","title":"Notes"}])"));
  for (const char* cmd : {"detach_window", "focus_desktop_window", "close_app"})
    EXPECT_EQ(run(w, cmd, R"({"slot":"desktop-9"})").error, "no managed window in slot desktop-9");

  const Hwnd other = w.app("Other", "other.exe");
  w.desktop.set_foreground_window(other);
  // The checks below compare the whole list of calls, so those made by the setup have to go first.
  w.desktop.clear_calls();
  EXPECT_TRUE(run(w, "focus_desktop_window", R"({"slot":"desktop-1"})").ok);
  EXPECT_TRUE(w.calls_for(notes).empty());  // runs on the window thread
  EXPECT_EQ(w.host.posted_to_main(), 0u);
  w.host.run_main();
  // Raised without activation, not minimised so not restored (a maximised window stays so),
  // then asked to the foreground through the guarded call.
  EXPECT_EQ(w.calls_for(notes), (std::vector<sim::SimCall>{{"SetWindowPos", notes, {0, 0, 0, 0, 0, 0x53}},
                                                           {"SetForegroundWindow", notes, {}}}));
  EXPECT_EQ(w.desktop.foreground_window(), notes);
  // Minimised, it is restored first, which activates it: no further request.
  w.desktop.show_window(notes, win::sw::minimize);
  w.desktop.set_foreground_window(other);
  w.desktop.clear_calls();
  EXPECT_TRUE(run(w, "focus_desktop_window", R"({"slot":"desktop-1"})").ok);
  w.host.run_main();
  EXPECT_EQ(w.calls_for(notes), (std::vector<sim::SimCall>{{"SetWindowPos", notes, {0, 0, 0, 0, 0, 0x53}},
                                                           {"ShowWindow", notes, {win::sw::restore}}}));
  EXPECT_EQ(w.desktop.foreground_window(), notes);

  EXPECT_TRUE(run(w, "detach_window", R"({"slot":"desktop-1"})").ok);
  EXPECT_EQ(w.desktop.window(notes).style & 0xFFFF0000, win::ws::overlapped_window);  // framed, hidden
  EXPECT_EQ(w.desktop.window(notes).ex_style & win::ws_ex::tool_window, 0u);
  // The last call but one takes the window out of the topmost band. 0x33 keeps size, position and
  // activation and has the frame recalculated, with no flag to show the window.
  EXPECT_EQ(w.calls_for(notes).at(w.calls_for(notes).size() - 2),
            (sim::SimCall{"SetWindowPos",
                          notes,
                          {static_cast<std::int64_t>(win::insert_after::not_topmost), 0, 0, 0, 0, 0x33}}));
  EXPECT_EQ(ws->windows.lock()->count(key), 0u);
  EXPECT_EQ(ws->slot_rects.lock()->count(key), 0u);
  EXPECT_EQ(run(w, "list_desktop_windows").value, Json::array());

  // A custom instance keeps its own styles: it is only shown.
  w.desktop.set_window_long(custom, win::gwl::style, win::ws::popup);
  w.desktop.set_window_long(custom, win::gwl::ex_style, win::ws_ex::tool_window);
  w.desktop.clear_calls();
  EXPECT_TRUE(run(w, "detach_window", R"({"slot":"custom-5"})").ok);
  EXPECT_EQ(w.desktop.window(custom).style, win::ws::popup | win::ws::visible);
  EXPECT_EQ(w.desktop.window(custom).ex_style, win::ws_ex::tool_window);
  EXPECT_EQ(w.calls_for(custom), (std::vector<sim::SimCall>{{"ShowWindow", custom, {win::sw::show}}}));

  // A program that asks to save keeps its window, and its entry stays too.
  const Hwnd editor = w.app("Editor", "editor.exe");
  w.manage(editor, SlotKind::desktop_app, "desktop-5", 4);
  // How a window answers a close request is set when it opens, so the editor is copied before it
  // is destroyed and opened again with the flag off. The new window has its own handle, hence the
  // second manage().
  sim::SimWindow stubborn = w.desktop.window(editor);
  w.desktop.destroy(editor);
  stubborn.closes_on_request = false;
  const Hwnd kept = w.desktop.open(stubborn);
  w.manage(kept, SlotKind::desktop_app, "desktop-5", 4);
  // Success means the close was requested, not that the window has gone, so the entry must outlast
  // the command.
  EXPECT_TRUE(run(w, "close_app", R"({"slot":"desktop-5"})").ok);
  EXPECT_TRUE(w.desktop.is_window(kept));
  EXPECT_EQ(ws->windows.lock()->count("desktop-5"), 1u);
  // Detaching removed this window's entry above; close_app finds its target by slot, so the window
  // has to be managed again.
  w.manage(custom, SlotKind::custom, "custom-5", 5);
  EXPECT_TRUE(run(w, "close_app", R"({"slot":"custom-5"})").ok);
  EXPECT_FALSE(w.desktop.is_window(custom));
}

}  // namespace
}  // namespace lumenor
