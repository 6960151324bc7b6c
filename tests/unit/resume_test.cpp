/*
 * Checks that application windows find their old workspace, page, slot and order when the shell is
 * started again. describe() turns a shell's state into a record, save_record() and load_record()
 * carry it through the data folder, and take_back() matches it to the windows now open and reports
 * what was taken and what is gone. reopen() then starts programs for the gone part. The Restart
 * fixture runs two shells on one simulated desktop and one folder: a test fills the first, records
 * it, changes the desktop and lets the second take over.
 */
#include "apps/resume.h"

#include <gtest/gtest.h>

#include "app/command_table.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "window_manager/adoption.h"

namespace lumenor {
namespace {

using resume::Holder;
using resume::Identity;
using resume::OpenWindow;
using resume::Placement;

// Sets the identity and leaves the rest at its defaults, which is all the matching cases need.
Placement recorded(Identity who) {
  Placement p;
  p.who = std::move(who);
  return p;
}

// Program and class must agree before anything else counts. Among the windows that remain, an
// editor is decided by its folder and others by title, then handle, then the order in which they
// are open.
TEST(Resume, AWindowIsKnownAgainByProgramClassAndTheStablePartOfItsTitle) {
  const std::string code = "C:\\Code\\Code.exe", notes = "C:\\notes.exe";
  // The expected list has one element for each record: the index of the open window it gets, or
  // nullopt. So {1, 0} means that the first record takes the second open window and the second
  // record the first.
  struct Case {
    const char* what;
    std::vector<Identity> record;
    std::vector<Identity> open;
    std::vector<std::optional<std::size_t>> taken;
  };
  // An open window goes to one record at most. In the last case b.txt fits the second record
  // exactly, so the first gets nothing although its program and class agree. For the editors the
  // open side has no folder filled in: alpha is found in the title "y.h - alpha - Code", and BETA
  // matches beta without regard to case.
  const Case cases[] = {
      {"the title changed",
       {{notes, "Notes", "a.txt - Notes", "", 0x10}},
       {{notes, "Notes", "b.txt - Notes", "", 0x20}},
       {0}},
      {"another program with that title",
       {{notes, "Notes", "a.txt - Notes", "", 0x10}},
       {{"C:\\other.exe", "Notes", "a.txt - Notes", "", 0x10}},
       {std::nullopt}},
      {"another class of the program",
       {{notes, "Notes", "a", "", 0}},
       {{notes, "Dialog", "a", "", 0}},
       {std::nullopt}},
      {"the program gone", {{code, "Chrome_WidgetWin_1", "x - proj - Code", "proj", 0}}, {}, {std::nullopt}},
      {"paths compare without case",
       {{"C:\\NOTES.EXE", "Notes", "a", "", 0}},
       {{notes, "Notes", "a", "", 0}},
       {0}},
      {"two of one program, same titles in another order",
       {{notes, "Notes", "a.txt", "", 0}, {notes, "Notes", "b.txt", "", 0}},
       {{notes, "Notes", "b.txt", "", 0x20}, {notes, "Notes", "a.txt", "", 0x10}},
       {1, 0}},
      {"two of one program, both titles changed: the same handles decide",
       {{notes, "Notes", "a.txt", "", 0x10}, {notes, "Notes", "b.txt", "", 0x20}},
       {{notes, "Notes", "c.txt", "", 0x20}, {notes, "Notes", "d.txt", "", 0x10}},
       {1, 0}},
      {"two of one program, titles and handles new: in the order open",
       {{notes, "Notes", "a.txt", "", 0x10}, {notes, "Notes", "b.txt", "", 0x20}},
       {{notes, "Notes", "c.txt", "", 0x30}, {notes, "Notes", "d.txt", "", 0x40}},
       {0, 1}},
      {"a handle reused by another program is no match by handle",
       {{notes, "Notes", "a.txt", "", 0x10}},
       {{code, "Notes", "a.txt", "", 0x10}, {notes, "Notes", "z.txt", "", 0x30}},
       {1}},
      {"two editors: each by its folder, whatever the file shown",
       {{code, "Chrome_WidgetWin_1", "main.cpp - alpha - Code", "alpha", 0},
        {code, "Chrome_WidgetWin_1", "main.cpp - beta - Code", "beta", 0}},
       {{code, "Chrome_WidgetWin_1", "x.h - BETA - Code", "", 0x50},
        {code, "Chrome_WidgetWin_1", "y.h - alpha - Code", "", 0x60}},
       {1, 0}},
      {"an editor on another folder is not taken",
       {{code, "Chrome_WidgetWin_1", "a - alpha - Code", "alpha", 0}},
       {{code, "Chrome_WidgetWin_1", "a - gamma - Code", "", 0}},
       {std::nullopt}},
      {"one window, two records: the better one wins",
       {{notes, "Notes", "a.txt", "", 0}, {notes, "Notes", "b.txt", "", 0}},
       {{notes, "Notes", "b.txt", "", 0x10}},
       {std::nullopt, 0}},
  };
  for (const Case& c : cases) {
    std::vector<Placement> record;
    for (const Identity& who : c.record) record.push_back(recorded(who));
    std::vector<OpenWindow> open;
    // The handle is passed twice, once for the window itself and once inside the identity, where
    // it is compared with the recorded one.
    for (const Identity& who : c.open) open.push_back({who.handle, who});
    EXPECT_EQ(resume::match(record, open), c.taken) << c.what;
  }
}

// Two rules for the file: what is written reads back equal, and one that can't be read yields a
// default record and is moved out of the way instead of being overwritten.
TEST(Resume, TheRecordReadsBackAsWrittenAndABadOneIsKeptAside) {
  resume::Record r;
  r.mode = resume::Mode::reopen;
  Placement p = recorded({"C:\\Code\\Code.exe", "Chrome_WidgetWin_1", "x - proj - Code", "proj", 0x1234});
  p.holder = Holder::ide;
  p.workspace = 2;
  p.page = 2;
  p.kind = SlotKind::ide;
  p.slot_key = "ide";
  p.folder = "D:\\proj";
  p.order = 1;
  r.windows.push_back(p);
  // The same placement is altered and stored again, this time as a custom page's window: it has no
  // folder but names the page's program. Both optional parts are thus seen present and absent.
  p.holder = Holder::custom;
  p.folder.reset();
  p.page_program = "C:\\notes.exe";
  r.windows.push_back(p);
  // The active editor is kept by workspace, the active window of a custom page by workspace and
  // page id together.
  r.ide_active[2] = 1;
  r.custom_active[{2, 5}] = 0;
  EXPECT_EQ(resume::parse_record(resume::format_record(r)), r);
  // Refused are an empty text, an array, an unknown mode, a window with fields missing and a
  // complete window with an unknown holder.
  for (const char* bad :
       {"", "[]", R"({"mode": "sometimes"})", R"({"windows": [{"holder": "ide"}]})",
        R"({"windows": [{"holder": "x", "workspace": 1, "page": 1, "kind": "ide", "slot": "",
                              "order": 0, "program": "", "class": "", "title": ""}]})"})
    EXPECT_EQ(resume::parse_record(bad), std::nullopt) << bad;

  test::TempDir dir;
  test::write_text(dir.path / "resume.json", "{not json");
  EXPECT_EQ(resume::load_record(dir.path), resume::Record{});
  EXPECT_FALSE(std::filesystem::exists(dir.path / "resume.json"));
  std::size_t aside = 0;
  // rfind() with position 0 tests for a prefix, so this counts files set aside whatever follows
  // the dash in their names.
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    aside += e.path().filename().string().rfind("resume.json.unreadable-", 0) == 0;
  EXPECT_EQ(aside, 1u);
}

// A shell, its windows on two workspaces, and a second shell started later on the same desktop.
struct Restart : ::testing::Test {
  // The record refers to workspaces and pages by id, so the second shell has to be given workspace
  // 2 and page 5 as well, or there would be nowhere to put the windows back.
  Restart() {
    ws2 = first.add_workspace(2, "two");
    first.shell.state.custom_pages.lock()->push_back({5, "Notes", "C:\\notes.exe", "", 0});
  }
  // The second start, on the desktop the first left behind.
  std::unique_ptr<Shell> second_start() {
    // It shares the first shell's platform and data folder but has its own host and an empty
    // state. What it knows of earlier windows can come only from the record and the desktop.
    auto shell = std::make_unique<Shell>(first.shell.platform, host, dir.path);
    shell->state.workspaces.lock()->push_back(std::make_shared<Workspace>(2, "two"));
    shell->state.custom_pages.lock()->push_back({5, "Notes", "C:\\notes.exe", "", 0});
    return shell;
  }
  win::Hwnd notes(const std::string& title) {
    // Each window gets a process of its own, with the full path set to the one custom page 5
    // names.
    const win::Pid pid = first.processes.add("notes.exe", 4);
    first.processes.set_path(pid, "C:\\notes.exe");
    return first.desktop.open(
        {.title = title, .style = win::ws::visible | win::ws::overlapped_window, .pid = pid});
  }

  // The folder is declared before the world that uses it, so it is created first and destroyed
  // last.
  test::TempDir dir;
  test::SimWorld first{dir.path};
  test::FakeHost host;
  WorkspaceRef ws2;
};

TEST_F(Restart, WindowsStillOpenGoBackToTheirWorkspacePageSlotAndOrder) {
  const win::Hwnd app = first.app("Paint - picture", "paint.exe");
  const win::Hwnd chat = first.app("WeChat", "WeChat.exe");
  const win::Hwnd ide_a = first.app("a.cpp - alpha - Code", "Code.exe");
  const win::Hwnd ide_b = first.app("b.cpp - beta - Code", "Code.exe");
  const win::Hwnd note_1 = notes("one - Notes");
  const win::Hwnd note_2 = notes("two - Notes");
  first.manage(app, SlotKind::desktop_app, "desktop-7", page::desktop, ws2);
  first.manage(chat, SlotKind::we_chat, "wechat", page::im);
  {
    // The locks end with this block, before describe() reads the same lists.
    auto ides = ws2->ide_instances.lock();
    ides->items = {{"alpha", "D:\\alpha", ide_a, 2}, {"beta", "D:\\beta", ide_b, 2}};
    ides->active = 1;
    auto lists = ws2->custom_instances.lock();
    (*lists)[5].items = {note_1, note_2};
    (*lists)[5].active = 0;
  }
  const resume::Record record = resume::describe(first.shell, resume::Mode::take_back);
  // One application, one chat window, two editors and two windows of the custom page.
  ASSERT_EQ(record.windows.size(), 6u);
  ASSERT_TRUE(resume::save_record(dir.path, record).ok());
  // A clean exit gives every window back; the user then closes one editor and the titles change.
  wm::release_all_windows(first.shell.desktop(), first.shell.state.snapshot());
  first.desktop.destroy(ide_a);
  // The alpha editor returns with another handle and another file in its title; only the folder
  // ties it to its record. The beta editor is closed for good, which leaves five of the six to be
  // taken.
  const win::Hwnd ide_a_again = first.app("c.cpp - alpha - Code", "Code.exe");
  first.desktop.destroy(ide_b);

  auto second = second_start();
  EXPECT_EQ(resume::take_back(*second, resume::load_record(dir.path)).taken, 5u);
  const WorkspaceRef one = second->state.snapshot().front(), two = second->state.by_id(2);
  ASSERT_TRUE(two);
  const auto managed_two = two->windows.get();
  ASSERT_TRUE(managed_two.count("desktop-7"));
  EXPECT_EQ(managed_two.at("desktop-7"), (ManagedWindow{"desktop-7", app, SlotKind::desktop_app, 4, 2}));
  // The restored window holds desktop-7, so the counter must have moved on to at least 8.
  EXPECT_GE(second->desktop_slot_counter.load(), 8u) << "a new desktop window takes no key in use";
  // The chat window was managed without naming a workspace, so it belongs to the first one and
  // must not follow the others into workspace 2.
  EXPECT_EQ(one->windows.get().at("wechat"), (ManagedWindow{"wechat", chat, SlotKind::we_chat, 3, one->id}));
  const auto ides = two->ide_instances.get();
  ASSERT_EQ(ides.items.size(), 1u) << "the closed editor is forgotten";
  EXPECT_EQ(ides.items[0].window, ide_a_again);
  EXPECT_EQ(ides.items[0].folder, "D:\\alpha");
  const auto lists = two->custom_instances.get();
  ASSERT_TRUE(lists.count(5));
  EXPECT_EQ(lists.at(5).items, (std::vector<win::Hwnd>{note_1, note_2}));
  EXPECT_EQ(lists.at(5).active, 0u);
  // The slot of a custom page holds the window that is active in its list, here index 0.
  EXPECT_EQ(managed_two.at("custom-5").window, note_1);
  for (win::Hwnd h : {app, chat, ide_a_again})
    EXPECT_TRUE(window_bits(first.desktop, h, win::gwl::ex_style) & win::ws_ex::tool_window)
        << "marked managed";
  EXPECT_FALSE(window_bits(first.desktop, note_1, win::gwl::ex_style) & win::ws_ex::tool_window)
      << "a custom page's window is never restyled";
  // The window is journalled even though its style is untouched, so a later give-back can return
  // it to its place.
  EXPECT_TRUE(second->journal.contains(note_1));

  // What the second shell keeps no longer names the closed editor.
  const auto now = resume::describe(*second, resume::Mode::take_back);
  EXPECT_EQ(now.windows.size(), 5u);
  // The recorded active index was 1, for beta. With one editor left that index would point past
  // the end, so it has become 0.
  EXPECT_EQ(now.ide_active.at(2), 0u);
}

// Both editors return, so the active index 1 still fits and is kept. The window that refuses the
// restyle is neither counted nor entered in the workspace.
TEST_F(Restart, TheActiveIndexesComeBackAndAWindowThatRefusesStaysWhereItIs) {
  const win::Hwnd a = first.app("a - alpha - Code", "Code.exe");
  const win::Hwnd b = first.app("b - beta - Code", "Code.exe");
  {
    auto ides = ws2->ide_instances.lock();
    ides->items = {{"alpha", "D:\\alpha", a, 2}, {"beta", "D:\\beta", b, 2}};
    ides->active = 1;
  }
  const win::Hwnd proud = first.desktop.open({.title = "Admin tool",
                                              .style = win::ws::visible | win::ws::overlapped_window,
                                              .pid = first.processes.add("admin.exe", 4),
                                              .refuses_restyle = true});
  first.manage(proud, SlotKind::desktop_app, "desktop-1", page::desktop, ws2);
  ASSERT_TRUE(resume::save_record(dir.path, resume::describe(first.shell, resume::Mode::take_back)).ok());
  // Saved after the first shell has handled it, so the comparison shows what the second shell's
  // attempt alone did to its place and styles.
  const auto before = first.desktop.window(proud);

  auto second = second_start();
  EXPECT_EQ(resume::take_back(*second, resume::load_record(dir.path)).taken, 2u);
  const auto two = second->state.by_id(2);
  EXPECT_EQ(two->ide_instances.get().active, 1u);
  EXPECT_FALSE(two->windows.get().count("desktop-1"));
  const auto after = first.desktop.window(proud);
  EXPECT_EQ(std::tie(after.x, after.y, after.style, after.ex_style),
            std::tie(before.x, before.y, before.style, before.ex_style));
}

// The fixture's two shells share the sim's own process, so neither counts as another one. It takes
// a separate process entry to make the second shell hold back.
TEST_F(Restart, NothingIsTakenWhileAnotherShellRuns) {
  const win::Hwnd app = first.app("Paint", "paint.exe");
  first.manage(app, SlotKind::desktop_app, "desktop-1", page::desktop, ws2);
  ASSERT_TRUE(resume::save_record(dir.path, resume::describe(first.shell, resume::Mode::take_back)).ok());
  // Another copy, not a child of this one (a watchdog would be).
  first.processes.add("lumenor.exe", 4);
  auto second = second_start();
  EXPECT_EQ(resume::take_back(*second, resume::load_record(dir.path)).taken, 0u);
  EXPECT_TRUE(second->state.by_id(2)->windows.get().empty());
}

TEST_F(Restart, ReopenStartsTheGoneFoldersAndPagesInTheirWorkspaceOncePerFolderAndPage) {
  // The files are the programs that can be found on disk, and the programs say which window opens
  // when each is started. Without the latter, reopen() would get no window to put in a workspace.
  const Json world = {{"files", {R"(C:\Program Files\Microsoft VS Code\Code.exe)", "C:\\notes.exe"}},
                      {"programs",
                       {{"Code.exe", {{"windows", {{{"title", "Visual Studio Code"}}}}}},
                        {"notes.exe", {{"windows", {{{"title", "Notes"}}}}}}}}};
  ASSERT_EQ(first.load_world(world.dump()), std::nullopt);
  const win::Hwnd a = first.app("a - alpha - Code", "Code.exe");
  const win::Hwnd b = first.app("b - alpha - Code", "Code.exe");
  const win::Hwnd n = notes("one - Notes");
  {
    auto ides = ws2->ide_instances.lock();
    // Two editors on one folder: both are recorded, yet the folder is to be started once.
    ides->items = {{"alpha", "D:\\alpha", a, 2}, {"alpha", "D:\\alpha", b, 2}};
    (*ws2->custom_instances.lock())[5].items = {n};
  }
  // Described while the windows are still open, then they are destroyed, so each of the three
  // placements comes back as gone.
  const resume::Record record = resume::describe(first.shell, resume::Mode::reopen);
  for (win::Hwnd h : {a, b, n}) first.desktop.destroy(h);

  auto second = second_start();
  const auto back = resume::take_back(*second, record);
  EXPECT_EQ(back.taken, 0u);
  ASSERT_EQ(back.gone.size(), 3u);
  // Three placements lead to two starts: the shared folder once and the custom page once.
  EXPECT_EQ(resume::reopen(*second, back.gone), 2u);
  std::vector<std::vector<std::string>> started;
  for (const auto& c : first.processes.calls())
    if (c.fn == "spawn") started.push_back(c.args);
  // The editor is started first, with its folder as an argument, and the page's program after it
  // with no arguments. Other calls on the process sim are left out of the list.
  EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{"--new-window", "D:\\alpha"}, {}}));
  const auto two = second->state.by_id(2);
  ASSERT_EQ(two->ide_instances.get().items.size(), 1u);
  EXPECT_EQ(two->ide_instances.get().items[0].folder, "D:\\alpha");
  EXPECT_EQ(two->custom_instances.get().at(5).items.size(), 1u);
  EXPECT_TRUE(second->state.snapshot().front()->ide_instances.get().items.empty())
      << "not the current workspace";
}

TEST_F(Restart, TheKeeperTakesBackAtStartThenKeepsTheRecordAsWindowsGo) {
  const win::Hwnd app = first.app("Paint", "paint.exe");
  first.manage(app, SlotKind::desktop_app, "desktop-3", page::desktop, ws2);
  ASSERT_TRUE(resume::save_record(dir.path, resume::describe(first.shell, resume::Mode::take_back)).ok());
  auto second = second_start();
  // Taking back and recording go on after start() has returned, so each result below is waited for
  // and not read at once.
  resume::start(*second);
  // The wait has to succeed before the window is destroyed. Otherwise an empty record could simply
  // mean that nothing had ever been taken back.
  EXPECT_TRUE(test::wait_until([&] { return second->state.by_id(2)->windows.get().count("desktop-3") > 0; },
                               "the window taken back at start"));
  first.desktop.destroy(app);
  EXPECT_TRUE(test::wait_until([&] { return resume::load_record(dir.path).windows.empty(); },
                               "the closed window forgotten by the record"));
  // Stopped before the second shell and the fixture it works on are destroyed.
  resume::stop(*second);
}

TEST(Resume, TheModeIsASettingKeptInTheDataFolder) {
  test::TempDir dir;
  {
    test::SimWorld w(dir.path);
    // With nothing saved yet the mode is take_back. A refused value gives an error that lists the
    // valid ones.
    EXPECT_EQ(dispatch(w.shell, "resume_mode", Json::object()).value, "take_back");
    EXPECT_EQ(dispatch(w.shell, "set_resume_mode", {{"mode", "sometimes"}}).error,
              "unknown resume mode sometimes (off, take_back or reopen)");
    EXPECT_TRUE(dispatch(w.shell, "set_resume_mode", {{"mode", "off"}}).error.empty());
    EXPECT_EQ(dispatch(w.shell, "resume_mode", Json::object()).value, "off");
  }
  // The mode is kept in the same record as the windows, so load_record() returns it even when no
  // window is recorded.
  EXPECT_EQ(resume::load_record(dir.path).mode, resume::Mode::off);
}

}  // namespace
}  // namespace lumenor
