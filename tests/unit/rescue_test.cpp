// The rescue journal, the give-back from it, the watchdog and the start-up recovery, on the sim.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "app/browser_window.h"
#include "app/command_table.h"
#include "app/lifecycle.h"
#include "app/rescue_start.h"
#include "apps/sweep.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"
#include "window_manager/adoption.h"
#include "window_manager/primitives.h"
#include "window_manager/rescue.h"

namespace lumenor {
namespace {

using namespace win;
using namespace std::chrono_literals;

// The handle, owner, image, styles, place and show state of one minimised window. Tests copy it
// and change a single field, so two entries differ just where a test says they do.
const JournalEntry kEntry{0x10010,
                          2000,
                          "Code.exe",
                          win::ws::visible | win::ws::overlapped_window,
                          win::ws_ex::app_window,
                          {100, 50, 640, 480},
                          ShowState::minimized};

// Reading is strict: a text that breaks one rule gives nullopt for the whole journal, never a
// journal with the bad part left out. A give-back therefore can't start from half a record.
TEST(JournalFile, RoundTripsAndRefusesAnythingElse) {
  // The second entry sits at the edges of what is valid: an empty image name, zero styles, a
  // negative position and an empty size. All of these must survive the round trip, because a
  // parked or second-monitor window can have negative coordinates.
  const Journal journal{1234, {kEntry, {0x20, 7, "", 0, 0, {-5, -6, 0, 0}, ShowState::hidden}}};
  EXPECT_EQ(parse_journal(format_journal(journal)), journal);
  EXPECT_EQ(parse_journal(format_journal({})), Journal{});
  // Each text breaks a different rule: no text at all, an array in place of the object, no window
  // list, a negative shell pid, an unknown key, an entry with fields missing, a rect of three
  // numbers, a show state outside the known names, and an image that is a number.
  const char* refused[] = {
      "",
      "[]",
      R"({"shell": 1})",
      R"({"shell": -1, "windows": []})",
      R"({"shell": 1, "windows": [], "more": 0})",
      R"({"shell": 1, "windows": [{"hwnd": 1}]})",
      R"({"shell": 1, "windows": [{"hwnd": 1, "pid": 2, "image": "a", "style": 0, "ex_style": 0,
          "rect": [0, 0, 1], "show": "normal"}]})",
      R"({"shell": 1, "windows": [{"hwnd": 1, "pid": 2, "image": "a", "style": 0, "ex_style": 0,
          "rect": [0, 0, 1, 1], "show": "maximised"}]})",
      R"({"shell": 1, "windows": [{"hwnd": 1, "pid": 2, "image": 3, "style": 0, "ex_style": 0,
          "rect": [0, 0, 1, 1], "show": "normal"}]})",
  };
  for (const char* text : refused) EXPECT_EQ(parse_journal(text), std::nullopt) << text;
}

// Follows one journal through its whole life. Each read of the file comes after flush(), since
// add() and forget() by themselves don't promise that the file is up to date.
TEST(RescueJournal, TheFileFollowsTheEntriesFromOpenToClose) {
  test::TempDir dir;
  const auto file = dir.path / "rescue.json";
  RescueJournal journal;
  journal.add(kEntry);
  EXPECT_FALSE(std::filesystem::exists(file)) << "nothing is written before open";
  // The entry added before open() must be in the first file written, so opening late loses nothing
  // already taken.
  journal.open(file, 1234);
  journal.flush();
  EXPECT_EQ(read_journal(file), (Journal{1234, {kEntry}}));

  JournalEntry later = kEntry;
  // A zero style stands for a window the shell has already stripped. Had this second add()
  // replaced the first, a give-back would restore the stripped style, and the comparison after the
  // next flush would fail.
  later.style = 0;
  journal.add(later);  // the first record of a window holds its state before any change
  JournalEntry other = kEntry;
  other.window = 0x10020;
  // Fifty quick add and forget pairs, then one last add. Whatever number of writes this causes,
  // the file must end with the final state: the first entry, then the other one, once each.
  for (int i = 0; i < 50; ++i) {
    journal.add(other);
    journal.forget(other.window);
  }
  journal.add(other);
  journal.flush();
  EXPECT_EQ(read_journal(file), (Journal{1234, {kEntry, other}}));
  journal.forget(kEntry.window);
  journal.flush();
  EXPECT_EQ(read_journal(file), (Journal{1234, {other}}));
  // One entry is still held here, so close() removes the file even when the journal isn't empty.
  journal.close();
  EXPECT_FALSE(std::filesystem::exists(file));
  // The distance between the directory iterator and its end is the number of entries left in the
  // folder. Zero rules out the journal itself as well as any file used while writing it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 0) << "no temporary left";
}

// On a new profile nothing has made the data folder yet; a write that fails is said once.
TEST(RescueJournal, MakesItsFolderAndLogsAWriteThatFails) {
  std::ostringstream log;
  const auto previous = spdlog::default_logger();
  // The default logger is swapped for one that writes into the local stream, so the test can read
  // what the journal says. It must be put back before the function ends, or later tests would log
  // into a stream that no longer exists.
  spdlog::set_default_logger(
      std::make_shared<spdlog::logger>("test", std::make_shared<spdlog::sinks::ostream_sink_mt>(log)));
  test::TempDir dir;
  {
    RescueJournal journal;
    // Two folder levels are missing below the temporary folder, so the journal has to create the
    // whole chain and not just the last part.
    const auto file = dir.path / "profile" / ".lumenor" / "rescue.json";
    journal.open(file, 1234);
    journal.add(kEntry);
    journal.flush();
    EXPECT_EQ(read_journal(file), (Journal{1234, {kEntry}}));
    EXPECT_EQ(log.str(), "");
  }
  const auto blocked = dir.path / "blocked";
  // A plain file sits at the folder's path, so creating the folder fails at each write until the
  // file is removed further down.
  test::write_text(blocked, "a file where the folder should be");
  RescueJournal journal;
  journal.open(blocked / "rescue.json", 1234);
  JournalEntry other = kEntry;
  // Three changes, each flushed, make three separate attempts that fail. One attempt would not
  // show that the message isn't repeated.
  for (win::Hwnd h : {0x10u, 0x20u, 0x30u}) {
    other.window = h;
    journal.add(other);
    journal.flush();
  }
  // A direct write reports the failure in its result. It runs before the log is read, so a second
  // message from here would also break the check that the failure is said once.
  EXPECT_EQ(write_journal(blocked / "rescue.json", {}).ok(), false);
  const std::string said = log.str();
  const std::string failure = "the folder of the rescue journal " + (blocked / "rescue.json").string();
  EXPECT_NE(said.find(failure), std::string::npos) << said;
  // The first and the last place where the text is found are the same, which means it occurs
  // exactly once.
  EXPECT_EQ(said.find(failure), said.rfind(failure)) << "said once, not at every write: " << said;
  // With the obstacle gone, the next write succeeds and holds four windows: 0x10, 0x20 and 0x30
  // from the failed attempts, and 0x40 added now. Entries stay in memory while the file can't be
  // written.
  std::filesystem::remove(blocked);
  other.window = 0x40;
  journal.add(other);
  journal.flush();
  EXPECT_EQ(read_journal(blocked / "rescue.json")->windows.size(), 4u);
  EXPECT_NE(log.str().find("is written again"), std::string::npos) << log.str();
  journal.close();
  spdlog::set_default_logger(previous);
}

// Built before the shell, which takes it as its data folder.
struct Folder {
  test::TempDir dir;
};

// A shell on the sim that keeps its journal in a temporary folder.
struct Rescue : Folder, test::SimWorld {
  // The journal path is a member initialised from the two bases, so it is ready when this body
  // opens the journal. Custom page 5 is registered here because host_one_of_each() launches it by
  // that id.
  Rescue() : SimWorld(dir.path) {
    main = main_window();
    shell.state.custom_pages.set({{5, "Viewer", R"(C:\Tools\viewer.exe)", ""}});
    shell.journal.open(file, processes.own_pid());
  }
  // A destructor's body runs before members and bases are destroyed, so the journal is closed and
  // its file removed while the temporary folder still exists.
  ~Rescue() { shell.journal.close(); }
  Result run(const char* cmd, const Json& args = Json::object()) { return dispatch(shell, cmd, args); }
  // Flushes first, so the result is the file as it stands after the changes made so far. It gives
  // nullopt when there is no readable journal.
  std::optional<Journal> written() {
    shell.journal.flush();
    return read_journal(file);
  }
  // The whole window must lie inside a 1920 by 1080 primary screen, edges included. A window on a
  // second monitor at x 2000 counts as off screen, so tests with two monitors compare exact places
  // instead.
  bool on_screen(Hwnd h) {
    const auto w = desktop.window(h);
    return w.x >= 0 && w.y >= 0 && w.x + w.width <= 1920 && w.y + w.height <= 1080;
  }
  // Counts over the whole life of the sim. A caller that wants the starts caused by one step takes
  // the count before it and subtracts.
  std::size_t explorer_starts() {
    std::size_t n = 0;
    for (const auto& c : processes.calls()) n += c.fn == "spawn" && c.exe == "explorer.exe";
    return n;
  }
  // One window of each kind the shell hosts, taken over as the commands do, then hidden or
  // parked: the chat window and the editor on workspace 0, the desktop application and the
  // custom page's window on workspace 1, which is not shown.
  void host_one_of_each() {
    // load_world() returns an error or nothing, so false means the world was loaded. A failed
    // ASSERT in this helper leaves the helper and not the test that called it.
    ASSERT_FALSE(load_world(R"({"running": [
        {"image": "WeChat.exe", "windows": [{"title": "WeChat", "x": 30, "y": 40, "width": 500, "height": 400}]},
        {"image": "Code.exe", "windows": [{"title": "Code", "x": 60, "y": 70, "width": 900, "height": 700}]},
        {"image": "notes.exe", "windows": [{"title": "Notes", "x": 90, "y": 20, "width": 300, "height": 200}]},
        {"image": "viewer.exe", "windows": [{"title": "Viewer", "x": 10, "y": 10, "width": 400, "height": 300}]}]})"));
    for (const char* title : {"WeChat", "Code", "Notes", "Viewer"}) {
      const Hwnd h = window_titled(title);
      // The snapshot is taken before the first command touches a window. It is what the journal
      // and each give-back are measured against.
      before[h] = desktop.window(h);
    }
    ASSERT_TRUE(run("im_launch", {{"kind", "wechat"}}).ok);
    const Hwnd code = window_titled("Code");
    // The editor isn't taken by a command: it is restyled and then entered by hand in the current
    // workspace's list. This has to happen before the switch to workspace 1, or it would land in
    // that one.
    wm::adoption_restyle(shell.desktop(), code, true);
    shell.state.current()->ide_instances.lock()->items.push_back({"Code", std::nullopt, code, 0});
    add_workspace(1, "two");
    // Placing the desktop application and launching the custom page both act on the current
    // workspace, so the switch comes first. Switching back to 0 afterwards is what hides them.
    ASSERT_TRUE(run("workspace_switch", {{"id", 1}}).ok);
    wm::desktop_placement(shell.desktop(), shell.desktop_slot_counter, window_titled("Notes"),
                          *shell.state.current());
    ASSERT_TRUE(run("launch_custom_page", {{"id", 5}}).ok);
    ASSERT_TRUE(run("workspace_switch", {{"id", 0}}).ok);
    host.run_main();
    // The two ways a window can be out of sight are both present: the chat window and the editor
    // are parked, while the desktop application has lost its visible bit. A give-back has to undo
    // either one.
    ASSERT_TRUE(parked(window_titled("WeChat")));
    ASSERT_TRUE(parked(code));
    ASSERT_FALSE(desktop.window(window_titled("Notes")).style & win::ws::visible);
  }
  // Returns the first match, or 0 when no window has the title, so titles in a test world must
  // differ.
  Hwnd window_titled(const std::string& title) {
    for (Hwnd h : desktop.enum_windows())
      if (desktop.window(h).title == title) return h;
    return 0;
  }
  // Every hosted window is shown, on the screen where it was, with its style as it was.
  void expect_all_given_back() {
    // The saved style includes the visible bit, so equal styles also mean that the window is shown
    // again. Titles are printed on failure because handles say little.
    for (const auto& [h, was] : before) {
      const sim::SimWindow now = desktop.window(h);
      EXPECT_EQ(now.style, was.style) << was.title;
      EXPECT_EQ(now.ex_style, was.ex_style) << was.title;
      EXPECT_TRUE(on_screen(h)) << was.title;
    }
    // Each returns to the place it had before the shell took it, parked or placed.
    for (const auto& [h, was] : before) {
      const sim::SimWindow now = desktop.window(h);
      EXPECT_EQ(std::tie(now.x, now.y, now.width, now.height), std::tie(was.x, was.y, was.width, was.height))
          << was.title;
    }
  }

  // Worked out once, while the shell's process is running. Tests kill that process later, and the
  // path must still name the record it left.
  const std::filesystem::path file =
      journal_file(dir.path, processes.own_pid(), processes.start_time(processes.own_pid()));
  // Each window as it was before the shell took it, by handle.
  std::map<Hwnd, sim::SimWindow> before;
  Hwnd main = 0;
};

TEST(Journalling, EveryWindowTheShellTakesIsRecordedAsItWasBefore) {
  Rescue r;
  r.host_one_of_each();
  const auto journal = r.written();
  ASSERT_TRUE(journal);
  EXPECT_EQ(journal->shell, r.processes.own_pid());
  // Equal counts, together with at() below, which throws for an unknown handle, mean that exactly
  // the four hosted windows are recorded. The shell's own main window is not among them.
  ASSERT_EQ(journal->windows.size(), r.before.size());
  for (const JournalEntry& e : journal->windows) {
    const sim::SimWindow& was = r.before.at(e.window);
    // The image is copied from the entry itself, because the saved window has only a pid. The
    // comparison therefore says nothing about the image, which gets its own check next.
    EXPECT_EQ(e, (JournalEntry{e.window,
                               was.pid,
                               e.image,
                               was.style,
                               was.ex_style,
                               {was.x, was.y, was.width, was.height},
                               ShowState::normal}));
    EXPECT_EQ(e.image, was.title == "WeChat"  ? "WeChat.exe"
                       : was.title == "Code"  ? "Code.exe"
                       : was.title == "Notes" ? "notes.exe"
                                              : "viewer.exe");
  }
}

TEST(Journalling, WindowsGivenBackOrGoneLeaveTheJournal) {
  Rescue r;
  r.host_one_of_each();
  // Two ways out of the journal: the chat window is handed back by a command, while the editor's
  // window is destroyed and noticed by the sweep. Both entries must go, or a later give-back could
  // act on a window the shell no longer holds.
  ASSERT_TRUE(r.run("detach_window", {{"slot", "wechat-0"}}).ok);
  r.desktop.destroy(r.window_titled("Code"));
  wm::sweep_once(r.shell);
  const auto journal = r.written();
  ASSERT_TRUE(journal);
  std::set<std::string> left;
  for (const JournalEntry& e : journal->windows) left.insert(r.desktop.window(e.window).title);
  // The two windows on the workspace that isn't shown stay recorded. Being hidden doesn't count as
  // being given back.
  EXPECT_EQ(left, (std::set<std::string>{"Notes", "Viewer"}));
}

TEST(Journalling, ACleanExitGivesEveryWindowBackAndRemovesTheJournal) {
  Rescue r;
  r.host_one_of_each();
  // The file must be gone after a clean exit, because a journal left behind is what makes a
  // watchdog or the next start give windows back.
  shut_down(r.shell);
  EXPECT_FALSE(std::filesystem::exists(r.file));
  for (const auto& [h, was] : r.before)
    EXPECT_TRUE(r.desktop.window(h).style & win::ws::visible) << was.title;
}

TEST(GiveBackJournal, RestoresWhatStillExistsAndIsStillTheSameProgram) {
  Rescue r;
  const Hwnd kept = r.app("kept", "a.exe"), reused = r.app("reused", "b.exe"), gone = r.app("gone", "c.exe");
  const Hwnd minimised = r.app("minimised", "d.exe");
  // Minimised before it is journalled, so its record holds that state and the give-back has to
  // return it minimised.
  r.desktop.show_window(minimised, win::sw::minimize);
  Journal journal{1, {}};
  for (Hwnd h : {kept, reused, gone, minimised}) {
    // The record comes before the restyle, the parking and the hiding. Taken any later, it would
    // hold the changed style or the parked place as the one to restore.
    wm::journal_window(r.shell.journal, r.desktop, r.processes, h);
    wm::adoption_restyle(r.shell.desktop(), h, true);
    wm::park(r.desktop, h);
    r.desktop.show_window(h, win::sw::hide);
  }
  journal.windows = r.shell.journal.entries();
  r.desktop.destroy(gone);
  // The same handle, now another process's window: the record is not its own.
  for (JournalEntry& e : journal.windows)
    if (e.window == reused) e.pid += 1000;

  // Of four records two are acted on: the window that was destroyed is skipped, and so is the one
  // whose pid no longer matches. The count covers windows given back, not records read.
  EXPECT_EQ(wm::give_back_journal(r.desktop, r.processes, journal), 2u);
  const sim::SimWindow k = r.desktop.window(kept);
  EXPECT_EQ(k.style, win::ws::visible | win::ws::overlapped_window);
  EXPECT_EQ(k.ex_style, win::ws_ex::app_window);
  EXPECT_EQ(std::tie(k.x, k.y, k.width, k.height), std::make_tuple(100, 100, 640, 480));
  // Shown again yet still minimised: both bits are compared together, since a window restored to
  // normal size would have the visible bit alone.
  EXPECT_EQ(r.desktop.window(minimised).style & (win::ws::visible | win::ws::minimize),
            win::ws::visible | win::ws::minimize);
  // The caption style is made of more than one bit, so the masked value is compared with the whole
  // mask. A test for non-zero would accept a window with only part of its frame.
  EXPECT_EQ(r.desktop.window(minimised).style & win::ws::caption, win::ws::caption);
  // A record that doesn't fit its window changes nothing, so this one is still hidden and still
  // without its caption.
  EXPECT_FALSE(r.desktop.window(reused).style & win::ws::visible);
  EXPECT_EQ(r.desktop.window(reused).style & win::ws::caption, 0u);
}

// The expected value is where to move the window, and nullopt means it is left where it is. A
// recorded place counts if it can be seen on some monitor; otherwise a window out of sight goes to
// the primary's corner.
TEST(BackOnScreen, ParkedWindowsGoWhereTheyWereOrToTheCorner) {
  struct Case {
    WindowRect now;
    std::optional<WindowRect> recorded;
    std::optional<WindowRect> to;
  };
  // Worked through for a window parked at -32000 with size 100 by 80. A record at 3300 lies beyond
  // the 3200 wide desktop, so the result is 0, 0 with the recorded 640 by 480. A record with no
  // size can't be used for that, so the window keeps its own 100 by 80.
  const Case cases[] = {
      {{10, 10, 100, 100}, WindowRect{300, 300, 50, 50}, WindowRect{300, 300, 50, 50}},  // seen: to its place
      {{-50, -50, 100, 100}, WindowRect{300, 300, 50, 50}, WindowRect{300, 300, 50, 50}},
      {{300, 300, 50, 50}, WindowRect{300, 300, 50, 50}, std::nullopt},  // there already
      {{10, 10, 100, 100}, std::nullopt, std::nullopt},                  // seen, no record: left alone
      {{10, 10, 100, 100}, WindowRect{-32000, 5, 50, 40}, std::nullopt},
      // On the second monitor, right of the primary: back there, not to the primary.
      {{10, 10, 100, 100}, WindowRect{2000, 100, 640, 480}, WindowRect{2000, 100, 640, 480}},
      {{-32000, -32000, 100, 80}, WindowRect{2000, 100, 640, 480}, WindowRect{2000, 100, 640, 480}},
      {{-32000, -32000, 100, 80},
       WindowRect{3300, 100, 640, 480},
       WindowRect{0, 0, 640, 480}},  // gone monitor
      {{-32000, -32000, 100, 80}, WindowRect{300, 200, 50, 40}, WindowRect{300, 200, 50, 40}},
      {{-32000, -32000, 100, 80}, std::nullopt, WindowRect{0, 0, 100, 80}},
      {{-32000, -32000, 100, 80}, WindowRect{-32000, 5, 50, 40}, WindowRect{0, 0, 50, 40}},
      {{3300, 10, 100, 80}, WindowRect{0, 0, 0, 0}, WindowRect{0, 0, 100, 80}},
  };
  // The primary is 1920 wide and the whole desktop 3200, so x from 1920 up to 3200 is the second
  // monitor.
  sim::SimDesktop desktop(sim::SimScreen{1920, 1080, 0, 0, 3200, 1080});
  for (const Case& c : cases)
    EXPECT_EQ(wm::back_on_screen(desktop, c.now, c.recorded), c.to)
        << c.now.x << " " << (c.recorded ? c.recorded->x : -1);
}

// The shell process is the sim's own; the watchdog waits on it in a thread of its own.
TEST(Watchdog, GivesEveryWindowBackAndStartsExplorerOnlyAfterAnUncleanEnd) {
  struct Case {
    const char* name;
    bool clean_exit;
    bool explorer_running;
    std::size_t explorer_starts;
  };
  const Case cases[] = {
      {"killed", false, false, 1},
      {"killed with Explorer running", false, true, 0},
      {"ended cleanly", true, false, 0},
  };
  for (const Case& c : cases) {
    Rescue r;
    r.host_one_of_each();
    // The watchdog is given the platform, a pid and a folder, not the shell, so what it gives back
    // has to be in the file before the process ends.
    r.written();
    if (c.explorer_running) r.processes.add("explorer.exe", 4);
    // shut_down() removes the journal, so in the clean case there is no record left by the time
    // the process is killed.
    if (c.clean_exit) shut_down(r.shell);
    // Counted after the shut-down and before the watchdog runs, so that the difference below
    // belongs to the watchdog alone.
    const std::size_t starts = r.explorer_starts();
    // The platform refers to the same simulated desktop and processes as the shell, so what the
    // watchdog changes can be read back through the fixture.
    Platform platform{r.desktop,  r.processes, r.clock, r.files,
                      r.registry, r.controls,  r.links, r.environment};
    int code = -1;
    std::thread watchdog([&] { code = run_watchdog(platform, r.processes.own_pid(), r.dir.path); });
    // The kill may come before the thread has begun to wait on the process, and the outcome must
    // be the same either way. The results are read after join(), so the two threads don't touch
    // them at once.
    r.processes.kill(r.processes.own_pid());
    watchdog.join();
    EXPECT_EQ(code, 0) << c.name;
    EXPECT_FALSE(std::filesystem::exists(r.file)) << c.name;
    EXPECT_EQ(r.explorer_starts() - starts, c.explorer_starts) << c.name;
    // A clean exit gives the windows back its own way (the shut-down's release).
    if (!c.clean_exit) r.expect_all_given_back();
  }
}

TEST(Watchdog, LeavesALaterShellsJournalAlone) {
  Rescue r;
  r.host_one_of_each();
  r.written();
  Platform platform{r.desktop, r.processes, r.clock, r.files, r.registry, r.controls, r.links, r.environment};
  // This pid has no record in the folder; the file there belongs to the sim's own shell, which is
  // still running. The watchdog must look for its own shell's record and not take whichever it
  // finds.
  const Pid earlier = r.processes.add("lumenor.exe", 4);
  std::thread watchdog([&] { EXPECT_EQ(run_watchdog(platform, earlier, r.dir.path), 0); });
  r.processes.kill(earlier);
  watchdog.join();
  EXPECT_TRUE(std::filesystem::exists(r.file));
  EXPECT_EQ(r.explorer_starts(), 0u);
  EXPECT_TRUE(r.parked(r.window_titled("WeChat")));
}

// Taken from a second monitor into the DESKTOP page's cascade on the primary, a window goes
// back to its own monitor, at quit_app and after a kill alike; so does the browser window
// that showed the UI, from borderless over the screen to its frame and place.
TEST(GiveBack, EachWindowReturnsToThePlaceAndMonitorItHadBeforeTheShellTookIt) {
  for (const bool killed : {false, true}) {
    Rescue r;
    r.desktop.set_screen({1920, 1080, 0, 0, 3200, 1080});
    // The first window is already open, while the browser's window appears when browser.exe is
    // started. It therefore can't be saved in advance like the others.
    ASSERT_FALSE(r.load_world(R"({"running": [
        {"image": "notes.exe", "windows": [{"title": "On the second", "x": 2000, "y": 100, "width": 640, "height": 480}]}],
        "programs": {"browser.exe": {"windows": [{"title": "Browser", "x": 200, "y": 150, "width": 800, "height": 600}]}}})"));
    const auto browser = open_browser_window(r.desktop, r.processes, r.shell.journal, r.clock, "browser.exe",
                                             "http://127.0.0.1:9/", r.dir.path / "browser", 20s);
    ASSERT_TRUE(browser);
    const auto recorded = r.shell.journal.find(*browser);
    ASSERT_TRUE(recorded) << "journalled before its restyle";
    ASSERT_EQ(recorded->style & win::ws::caption, win::ws::caption);
    ASSERT_EQ(recorded->rect, (WindowRect{200, 150, 800, 600}));
    // The browser's window is already restyled when the call returns, so its earlier state is
    // rebuilt by laying the recorded styles and rect over the current snapshot. The asserts above
    // first tie that record to the known values 200, 150, 800 and 600.
    sim::SimWindow was = r.desktop.window(*browser);
    std::tie(was.style, was.ex_style, was.x, was.y, was.width, was.height) =
        std::tie(recorded->style, recorded->ex_style, recorded->rect.x, recorded->rect.y,
                 recorded->rect.width, recorded->rect.height);
    r.before[*browser] = was;
    // The browser's window takes the part of the shell's main window and is stretched over the
    // primary, so its return to the old frame and place is a real move.
    r.shell.state.main_hwnd.set(*browser);
    r.desktop.set_window_pos(*browser, 0, 0, 0, 1920, 1080, win::swp::no_z_order);
    const Hwnd second = r.window_titled("On the second");
    r.before[second] = r.desktop.window(second);
    // One window is adopted: the browser's window that shows the UI must not be taken as an
    // application.
    ASSERT_EQ(r.run("adopt_existing_windows").value, 1);
    r.host.run_main();
    ASSERT_LT(r.desktop.window(second).x, 1920) << "placed in the cascade on the primary";
    ASSERT_EQ(r.desktop.window(*browser).style & win::ws::caption, 0u);
    if (killed) {
      r.written();
      auto platform =
          Platform{r.desktop, r.processes, r.clock, r.files, r.registry, r.controls, r.links, r.environment};
      std::thread watchdog([&] { run_watchdog(platform, r.processes.own_pid(), r.dir.path); });
      r.processes.kill(r.processes.own_pid());
      watchdog.join();
    } else {
      shut_down(r.shell);
    }
    for (const auto& [h, was] : r.before) {
      const sim::SimWindow now = r.desktop.window(h);
      EXPECT_EQ(now.style, was.style) << was.title << (killed ? " killed" : " quit");
      // Released at quit_app as every managed window is: WS_EX_APPWINDOW is not given back.
      if (killed || h == *browser) {
        EXPECT_EQ(now.ex_style, was.ex_style) << was.title << (killed ? " killed" : " quit");
      }
      // The tool window bit marks a managed window, so it must be gone whichever way the shell
      // ended.
      EXPECT_EQ(now.ex_style & win::ws_ex::tool_window, 0u) << was.title;
      EXPECT_EQ(std::tie(now.x, now.y, now.width, now.height), std::tie(was.x, was.y, was.width, was.height))
          << was.title << (killed ? " killed" : " quit");
    }
  }
}

// Whether a record is acted on depends on whether its shell still runs. A running shell keeps both
// its file and its windows, and a damaged file of a dead shell is removed with nothing given back.
TEST(StartUpRecovery, AJournalOfAShellThatIsGoneIsGivenBackFirst) {
  struct Case {
    const char* name;
    bool shell_running;
    bool damaged;
    std::size_t given;
    bool file_left;
  };
  const Case cases[] = {
      {"left by a dead shell", false, false, 4, false},
      {"of a shell still running", true, false, 0, true},
      {"damaged", false, true, 0, false},
  };
  for (const Case& c : cases) {
    Rescue r;
    r.host_one_of_each();
    r.written();
    // An opening brace alone can't be parsed, so the windows it once named are not touched and the
    // count is 0.
    if (c.damaged) test::write_text(r.file, "{");
    if (!c.shell_running) r.processes.kill(r.processes.own_pid());
    Platform platform{r.desktop,  r.processes, r.clock, r.files,
                      r.registry, r.controls,  r.links, r.environment};
    EXPECT_EQ(recover_left_windows(platform, r.dir.path), c.given) << c.name;
    EXPECT_EQ(std::filesystem::exists(r.file), c.file_left) << c.name;
    if (c.given > 0) r.expect_all_given_back();
    if (c.shell_running) {
      EXPECT_TRUE(r.parked(r.window_titled("WeChat"))) << c.name;
    }
  }
}

// A pid can be used again, so the start time is part of the name. Without a known start time that
// part is left out: 12 and 345 give rescue-12-345.json, and 12 alone gives rescue-12.json.
TEST(StartUpRecovery, EachShellsRecordIsNamedByItsPidAndStartTime) {
  EXPECT_EQ(journal_file("/d", 12, 345), std::filesystem::path("/d/rescue-12-345.json"));
  EXPECT_EQ(journal_file("/d", 12, std::nullopt), std::filesystem::path("/d/rescue-12.json"));
}

// Records of several shells in one data folder, each with one window hidden and stripped.
struct Records : Rescue {
  // Acts out what a shell does to one window and leaves its record on disk under the given pid and
  // start time, or under another file name if one is passed. The pid is the shell's; the window
  // belongs to a process of its own.
  Hwnd taken(const std::string& title, Pid shell, std::optional<std::uint64_t> started,
             const char* name = nullptr) {
    const Hwnd h = app(title, "app.exe");
    // This journal is never opened, so it stays in memory and its entries are written below under
    // the name the test chose.
    RescueJournal kept;
    // Recorded before the two lines that strip and hide the window, so the file holds the state to
    // go back to.
    wm::journal_window(kept, desktop, processes, h);
    desktop.set_window_long(h, win::gwl::style, win::ws::popup);
    desktop.show_window(h, win::sw::hide);
    const auto file = name ? dir.path / name : journal_file(dir.path, shell, started);
    EXPECT_TRUE(write_journal(file, Journal{shell, kept.entries()}).ok());
    return h;
  }
  // Both halves matter, because taken() removes both the visible bit and the caption.
  bool given_back(Hwnd h) {
    const auto w = desktop.window(h);
    return (w.style & win::ws::visible) && (w.style & win::ws::caption) == win::ws::caption;
  }
  Platform platform() { return {desktop, processes, clock, files, registry, controls, links, environment}; }
};

TEST(StartUpRecovery, EveryRecordOfAShellThatIsGoneAndNoneOfAShellStillRunning) {
  Records r;
  const Pid self = r.processes.own_pid();
  const Pid gone = r.processes.add("lumenor.exe", 4);
  // Read before the kill, while the process is there to be asked.
  const auto gone_started = r.processes.start_time(gone);
  r.processes.kill(gone);
  const Pid second = r.processes.add("lumenor.exe", 4);
  struct Case {
    const char* name;
    Hwnd window;
    bool given;
  };
  // A pid alone doesn't decide. The fourth record names a running pid with a start time that isn't
  // that process's, so the shell that wrote it is gone. The last has no start time to compare, and
  // a running pid is then enough to leave it alone.
  const Case cases[] = {
      {"this running shell's", r.taken("own", self, r.processes.start_time(self)), false},
      {"a second running shell's", r.taken("second", second, r.processes.start_time(second)), false},
      {"a shell that is gone", r.taken("gone", gone, gone_started), true},
      {"its pid now another process's", r.taken("reused", second, 1u << 30), true},
      {"of an earlier version, shell gone", r.taken("single", gone, std::nullopt, "rescue.json"), true},
      {"with no start time, shell running", r.taken("pid only", second, std::nullopt), false},
  };
  // Named like a record but unreadable, and its shell is gone, so it is removed without adding to
  // the count. The text file after it doesn't have a record's name and must stay.
  test::write_text(r.dir.path / ("rescue-" + std::to_string(gone) + "-7.json"), "{");
  test::write_text(r.dir.path / "rescue-notes.txt", "not a record");
  auto platform = r.platform();
  // Three windows come back: the gone shell's, the one whose pid was reused and the one from the
  // file without a pid in its name.
  EXPECT_EQ(recover_left_windows(platform, r.dir.path), 3u);
  for (const Case& c : cases) EXPECT_EQ(r.given_back(c.window), c.given) << c.name;
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(r.dir.path))
    left.insert(entry.path().filename().string());
  const std::string two = std::to_string(second);
  // Four files remain: the three records whose shell may still be running, and the notes. The used
  // and the damaged records are gone, so the next start doesn't act on them again.
  EXPECT_EQ(left, (std::set<std::string>{
                      journal_file(r.dir.path, self, r.processes.start_time(self)).filename().string(),
                      "rescue-" + two + "-" + std::to_string(*r.processes.start_time(second)) + ".json",
                      "rescue-" + two + ".json", "rescue-notes.txt"}));
}

// A second copy started beside the first keeps its own record: killing the first gives its
// windows back and leaves the second's, and no Explorer starts under the running second.
TEST(Watchdog, TheFirstOfTwoShellsKilledGetsItsWindowsBackAndTheSecondKeepsItsOwn) {
  Records r;
  const Pid first = r.processes.add("lumenor.exe", 4);
  const Hwnd first_window = r.taken("first's", first, r.processes.start_time(first));
  // The sim's own process plays the second shell, so this record lands at the fixture's journal
  // path, which is checked at the end.
  const Hwnd second_window =
      r.taken("second's", r.processes.own_pid(), r.processes.start_time(r.processes.own_pid()));
  auto platform = r.platform();
  int code = -1;
  std::thread watchdog([&] { code = run_watchdog(platform, first, r.dir.path); });
  r.processes.kill(first);
  watchdog.join();
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(r.given_back(first_window));
  EXPECT_FALSE(r.given_back(second_window));
  EXPECT_TRUE(std::filesystem::exists(r.file));
  EXPECT_EQ(r.explorer_starts(), 0u);
}

}  // namespace
}  // namespace lumenor
