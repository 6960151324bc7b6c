/*
 * Drives the launcher through its commands against a simulated desktop, and the decision that a
 * Win tap opens it. Most tests build a LauncherWorld, plant shortcut files or process behaviour in
 * it, dispatch a command by name and then read the fakes to see what was started, opened or
 * hidden. The ids that launcher_items lists are the ones launcher_start takes, and each successful
 * start feeds the ranking of the next listing. Tests of that ranking use a temporary data folder.
 * The key test at the end needs no world: it feeds key events to a ChordDecider directly.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/command_table.h"
#include "hotkeys/chords.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"

namespace lumenor {
namespace {

using namespace std::chrono_literals;
using win::Pid;

// The planted files sit under these roots, so this one has to agree with the APPDATA value set in
// LauncherWorld.
const std::string user_programs = "C:\\Users\\me\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
const std::string common_programs = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";

// Without a data folder a world starts with no stored choices; passing the same folder to two
// worlds in turn imitates a restart of the shell.
struct LauncherWorld : test::SimWorld {
  explicit LauncherWorld(persistence::DataDir dir = std::nullopt) : test::SimWorld(std::move(dir)) {
    environment.set("USERPROFILE", "C:\\Users\\me");
    environment.set("APPDATA", "C:\\Users\\me\\AppData\\Roaming");
  }
  Result run(const char* name, const std::string& args = "{}") {
    return dispatch(shell, name, Json::parse(args));
  }
  // The order is kept as returned, since the order is what the ranking tests compare.
  std::vector<std::string> ids() {
    const Result r = run("launcher_items");
    EXPECT_TRUE(r.ok) << r.error;
    std::vector<std::string> out;
    for (const Json& item : r.value) out.push_back(item["id"]);
    return out;
  }
};

// Programs are sorted by name whatever their subfolder or root: Docs comes from the user's menu,
// Notepad from a common subfolder. Zed.lnk and zed.lnk count as one entry although their case
// differs.
TEST(LauncherItems, StartMenusMergedAndSortedThenDesktopPagesWorkspacesAndActions) {
  LauncherWorld w;
  w.links.add_file(common_programs, "Zed.lnk", LinkData{"C:\\Zed\\zed.exe", ""});
  w.links.add_file(user_programs, "zed.lnk", LinkData{"C:\\Users\\me\\zed.exe", ""});  // the user's wins
  w.links.add_file(common_programs + "\\Accessories", "Notepad.lnk", LinkData{"%windir%\\notepad.exe", ""});
  // A file that is no link must not turn into an item; the exact list below would show it.
  w.links.add_file(common_programs + "\\Accessories", "desktop.ini", std::nullopt);
  w.links.add_file(user_programs, "Docs.url", LinkData{"https://example.org/", ""});
  w.links.add_file("C:\\Users\\me\\Desktop", "Code.lnk", LinkData{"C:\\Code\\Code.exe", ""});
  w.shell.state.custom_pages.lock()->push_back({5, "Mail", "C:\\mail.exe", ""});

  const Result r = w.run("launcher_items");
  ASSERT_TRUE(r.ok) << r.error;
  std::vector<std::string> got;
  for (const Json& item : r.value)
    got.push_back(item["kind"].get<std::string>() + " " + item["name"].get<std::string>());
  EXPECT_EQ(got, (std::vector<std::string>{"program Docs", "program Notepad", "program zed", "shortcut Code",
                                           "page DASHBOARD", "page IDE", "page IM", "page DESKTOP",
                                           "page Mail", "workspace WORKSPACE-1", "action New terminal tab",
                                           "action Open a file in the editor", "action Task view",
                                           "action Lock", "action Quit the shell"}));
  EXPECT_EQ(r.value[1]["id"], "program:" + common_programs + "\\Accessories\\Notepad.lnk");
  EXPECT_EQ(r.value[1]["detail"], common_programs + "\\Accessories");
  // Index 8 is the custom page: three programs, one shortcut and four built-in pages come before
  // it. Its id carries the page's own id, 5, not its position.
  EXPECT_EQ(r.value[8]["id"], "page:5");
  // The listing leaves icons blank; launcher_icons delivers them separately, keyed by the same
  // ids.
  for (const Json& item : r.value) EXPECT_EQ(item["icon"], "");
}

// Plain.lnk has a target without an icon, so it is left out of the answer rather than sent with an
// empty value.
TEST(LauncherItems, IconsFollowForTheItemsWhoseTargetHasOne) {
  LauncherWorld w;
  w.links.add_file(common_programs, "Tool.lnk", LinkData{"C:\\Tools\\tool.exe", ""});
  w.links.add_file(common_programs, "Plain.lnk", LinkData{"C:\\plain.exe", ""});
  w.links.set_icon("C:\\Tools\\tool.exe", {1, 1, {255, 0, 0, 255}});
  const Result r = w.run("launcher_icons");
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.value.size(), 1u) << r.value.dump();
  EXPECT_TRUE(r.value["program:" + common_programs + "\\Tool.lnk"].get<std::string>().starts_with(
      "data:image/png;base64,"));
  EXPECT_EQ(w.links.apartments(), 0);
}

TEST(LauncherStart, AProgramStartsItsShortcutsTargetAndTheChoiceRanksItFirstAcrossRuns) {
  test::TempDir dir;
  const std::string program = "program:" + common_programs + "\\Tool.lnk";
  // The simulated links and processes are new in each run and must be planted again; only the data
  // folder carries over.
  for (int run = 0; run < 2; ++run) {
    LauncherWorld w(dir.path);
    w.links.add_file(common_programs, "Alpha.lnk", LinkData{"C:\\alpha.exe", ""});
    w.links.add_file(common_programs, "Tool.lnk", LinkData{"C:\\Tools\\tool.exe", "-v"});
    w.processes.on_spawn("tool.exe", [&](Pid pid, const std::vector<std::string>&) {
      // The window comes 100 ms after the spawn, so the launch has to wait for it. The pid is
      // captured by value because the callback runs after the spawn handler has returned.
      w.clock.after(100ms,
                    [&w, pid] { w.desktop.open({.title = "Tool", .style = win::ws::visible, .pid = pid}); });
    });
    if (run == 0) {
      // With nothing chosen yet the order is by name, which puts Alpha before Tool.
      EXPECT_EQ(w.ids().front(), "program:" + common_programs + "\\Alpha.lnk");
      // Building the JSON and dumping it escapes the backslashes in the id.
      const Result r = w.run("launcher_start", Json{{"id", program}, {"elevated", false}}.dump());
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_TRUE(r.value.is_null());
      // A normal start spawns the link's target with the link's arguments; the elevated one below
      // opens the .lnk path itself.
      EXPECT_EQ(w.processes.calls().back(), (sim::ProcessCall{"spawn", "C:\\Tools\\tool.exe", {"-v"}, 0}));
      EXPECT_EQ(w.shell.state.current()->windows.lock()->count("desktop-1"), 1u);
    }
    if (run == 1) {
      // Ctrl+Shift+Enter: the shortcut is opened as administrator.
      ASSERT_TRUE(w.run("launcher_start", Json{{"id", program}, {"elevated", true}}.dump()).ok);
      EXPECT_EQ(w.links.opens().back(), (sim::SimShellLinks::Open{common_programs + "\\Tool.lnk", "", true}));
    }
    // Kept in the data folder: the next run ranks it first too.
    EXPECT_EQ(w.ids().front(), program) << "run " << run;
  }
}

// page:3 leads with two starts. page:2 and the terminal action have one each, so the later one,
// the action, goes first. page:1 was never chosen and follows in the default order.
TEST(LauncherStart, MoreChoicesRankFirstAndEqualCountsTheLatestFirst) {
  test::TempDir dir;
  LauncherWorld w(dir.path);
  const auto start = [&](const std::string& id) {
    const Result r = w.run("launcher_start", Json{{"id", id}, {"elevated", false}}.dump());
    EXPECT_TRUE(r.ok) << id << ": " << r.error;
  };
  start("page:3");
  start("page:3");
  start("page:2");
  start("action:new-terminal");
  const auto ids = w.ids();
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 4),
            (std::vector<std::string>{"page:3", "action:new-terminal", "page:2", "page:1"}));
  EXPECT_EQ(w.shell.state.current()->current_page.get(), 2);
}

// The steps share one world and build on each other: page:4 is opened in workspace 7, which the
// first start made current.
TEST(LauncherStart, PagesWorkspacesAndActionsDoWhatTheirCommandsDo) {
  LauncherWorld w;
  w.add_workspace(7, "SECOND");
  const auto start = [&](const std::string& id) {
    return w.run("launcher_start", Json{{"id", id}, {"elevated", false}}.dump());
  };
  ASSERT_TRUE(start("workspace:7").ok);
  EXPECT_EQ(w.shell.state.current_workspace.get(), 7);
  ASSERT_TRUE(start("page:4").ok);
  EXPECT_EQ(w.shell.state.current()->current_page.get(), 4);
  ASSERT_TRUE(start("action:task-view").ok);
  EXPECT_TRUE(w.shell.state.task_view_open.get());
  ASSERT_TRUE(start("action:lock").ok);
  EXPECT_EQ(w.controls.locks(), 1);
  ASSERT_TRUE(start("action:quit").ok);
  EXPECT_EQ(w.host.exit_code, 0);

  // Each id fails at a different stage. 300 does not fit the 8-bit workspace id and is refused as
  // an unknown item instead of wrapping to 44, while 9 fits but names no workspace.
  const std::pair<const char*, const char*> refused[] = {
      {"page:9", "page must be 1..=4"},
      {"workspace:300", "no launcher item workspace:300"},
      {"workspace:9", "workspace 9 not found"},
      {"nothing", "no launcher item nothing"},
      {"program:C:\\none.lnk", "failed to launch C:\\none.lnk: The system cannot find the file specified."},
  };
  for (const auto& [id, error] : refused) EXPECT_EQ(start(id).error, error) << id;
}

TEST(LauncherRun, TheProgramQuotedOrNotAndItsArguments) {
  // Outer and repeated spaces are dropped; quotes keep a path with spaces whole and are not passed
  // on.
  const std::tuple<const char*, const char*, std::vector<std::string>> cases[] = {
      {"  tool.exe  -a b ", "tool.exe", {"-a", "b"}},
      {R"("C:\Program Files\Tool\tool.exe" x)", "C:\\Program Files\\Tool\\tool.exe", {"x"}},
      {"tool.exe", "tool.exe", {}},
  };
  for (const auto& [text, exe, args] : cases) {
    LauncherWorld w;
    w.processes.on_spawn("tool.exe", [&](Pid pid, const std::vector<std::string>&) {
      w.desktop.open({.title = "Tool", .style = win::ws::visible, .pid = pid});
    });
    const Result r = w.run("launcher_run", Json{{"text", text}}.dump());
    ASSERT_TRUE(r.ok) << text << ": " << r.error;
    EXPECT_EQ(w.processes.calls().back(), (sim::ProcessCall{"spawn", exe, args, 0})) << text;
  }
  LauncherWorld w;
  EXPECT_EQ(w.run("launcher_run", R"({"text":"   "})").error, "nothing to run");
  EXPECT_EQ(w.run("launcher_run", R"({"text":"\"C:\\a b"})").error, "unclosed quote in \"C:\\a b");
}

TEST(LauncherShown, OpenHidesTheHostedWindowsAndRaisesTheShellClosingLaysThemOutAgain) {
  LauncherWorld w;
  const win::Hwnd main = w.main_window();
  const win::Hwnd hosted = w.app("Tool");
  w.manage(hosted, SlotKind::desktop_app, "desktop-1", 1);
  // The window is checked before run_main, so hiding must happen within the command itself;
  // showing it again is left to a queued pass.
  ASSERT_TRUE(w.run("launcher_shown", R"({"open":true})").ok);
  EXPECT_FALSE(w.desktop.is_window_visible(hosted));
  EXPECT_TRUE(w.desktop.is_window_visible(main));
  ASSERT_TRUE(w.run("launcher_shown", R"({"open":false})").ok);
  EXPECT_EQ(w.host.run_main(), 1u);  // the layout pass
}

// The Win key alone opens the launcher when it comes up; Win with any other key is a chord of
// its own, and the Win key's events always reach Windows.
TEST(ChordDecider, TheWinTapAndTheKeysExplorerUsedToAnswer) {
  using namespace hotkeys;
  constexpr auto D = message::key_down, U = message::key_up;
  // One key event, with the modifier keys already down when it arrives: a Win press does not list
  // itself, its release does.
  struct Step {
    std::vector<std::uint32_t> held;
    std::uint32_t message, vk;
    Decision decision;
  };
  // A tap triggers the launcher but, like pass, does not swallow the event.
  const Decision pass{}, tap{false, Action::toggle_launcher};
  // Whether a Win release is a tap depends on earlier steps. An L pressed in between spoils it, a
  // repeat of the Win key itself does not. The last row also checks that a used chord leaves
  // nothing behind: R alone passes, and the next clean press and release is a tap again.
  const std::vector<std::pair<const char*, std::vector<Step>>> table = {
      {"a tap", {{{}, D, key::left_win, pass}, {{key::left_win}, U, key::left_win, tap}}},
      {"held with auto-repeat, then up",
       {{{}, D, key::right_win, pass},
        {{key::right_win}, D, key::right_win, pass},
        {{key::right_win}, U, key::right_win, tap}}},
      {"Win+L is no tap and passes",
       {{{}, D, key::left_win, pass},
        {{key::left_win}, D, 'L', pass},
        {{key::left_win}, U, 'L', pass},
        {{key::left_win}, U, key::left_win, pass}}},
      {"Win+Alt+R and Win+Shift+E belong to others",
       {{{key::left_win, key::menu}, D, key::r, pass}, {{key::left_win, key::shift}, D, key::e, pass}}},
      {"Win pressed with Shift held is no tap",
       {{{key::shift}, D, key::left_win, pass}, {{key::left_win, key::shift}, U, key::left_win, pass}}},
      {"Win+R, Win+E, Win+D: key-downs swallowed, key-ups pass, no tap",
       {{{}, D, key::left_win, pass},
        {{key::left_win}, D, key::r, {true, Action::run_dialog}},
        {{key::left_win}, U, key::r, pass},
        {{key::left_win}, D, key::e, {true, Action::show_files}},
        {{key::left_win}, D, key::d, {true, Action::show_desktop}},
        {{key::left_win}, U, key::left_win, pass},
        {{}, D, key::r, pass},
        {{}, D, key::left_win, pass},
        {{key::left_win}, U, key::left_win, tap}}},
  };
  for (const auto& [name, steps] : table) {
    sim::SimKeyboard keys;
    // One decider lasts for a whole row, as it must remember the earlier steps, and none is shared
    // between rows.
    ChordDecider decider;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      // Releasing all five modifiers first makes the keyboard hold exactly the step's list, with
      // nothing left from the step before.
      for (std::uint32_t vk : {key::control, key::shift, key::menu, key::left_win, key::right_win})
        keys.release(vk);
      for (std::uint32_t vk : steps[i].held) keys.hold(vk);
      EXPECT_EQ(decider.decide({0, steps[i].message, steps[i].vk}, keys), steps[i].decision)
          << name << ", step " << i;
    }
  }
}

}  // namespace
}  // namespace lumenor
