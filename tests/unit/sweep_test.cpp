#include "apps/sweep.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "app/command_table.h"
#include "app/lifecycle.h"
#include "support/fake_host.h"
#include "support/wait.h"

namespace lumenor {
namespace {

using namespace win;
using namespace std::chrono_literals;
using Events = std::vector<test::Event>;

struct Sweep : test::SimWorld {
  Sweep() { main = main_window(); }
  Result run(const char* cmd, const Json& args = Json::object()) { return dispatch(shell, cmd, args); }
  Hwnd ide(const std::string& title, WorkspaceRef ws = nullptr) {
    if (!ws) ws = shell.state.current();
    const Hwnd h = app(title, "Code.exe");
    ws->ide_instances.lock()->items.push_back({title, std::nullopt, h, ws->id});
    return h;
  }
  void page(Page p) { shell.state.current()->current_page.set(p); }
  bool minimised(Hwnd h) { return (desktop.window(h).style & win::ws::minimize) != 0; }
  Hwnd main = 0;
};

// The active index 1 points at b. With b gone the list is {a}, so the index has to fall to 0 or it
// would point past the end. The other workspace loses its editor in the same cycle, yet just one
// event is sent, and a second sweep with nothing left to drop sends none.
TEST(SweepCycle, DropsAGoneIdeInstanceClampsTheIndexAndTellsTheUi) {
  Sweep s;
  const Hwnd a = s.ide("a"), b = s.ide("b");
  s.shell.state.current()->ide_instances.lock()->active = 1;
  auto other = s.add_workspace(1, "two");
  const Hwnd elsewhere = s.ide("c", other);
  s.desktop.destroy(b);
  s.desktop.destroy(elsewhere);
  wm::sweep_once(s.shell);
  EXPECT_EQ(s.shell.state.current()->ide_handles(), std::vector<Hwnd>{a});
  EXPECT_EQ(s.shell.state.current()->ide_instances.get().active, 0u);
  EXPECT_TRUE(other->ide_handles().empty());
  EXPECT_EQ(s.host.events(), (Events{{"ide-active-changed", nullptr}})) << "once, for the current workspace";
  s.host.clear_events();
  wm::sweep_once(s.shell);
  EXPECT_TRUE(s.host.events().empty());
}

TEST(SweepCycle, DropsGoneManagedWindowsWithTheirRectanglesOnly) {
  Sweep s;
  const Hwnd desktop_app = s.app("editor"), attached = s.app("attached"), custom = s.app("custom");
  s.manage(desktop_app, SlotKind::desktop_app, "desktop-3", 4);
  s.manage(attached, SlotKind::terminal, "ide", 2);  // a launch_and_attach slot named like a UI slot
  s.manage(custom, SlotKind::custom, "custom-5", 5);
  auto ws = s.shell.state.current();
  // Rectangles are matched to the managed windows by slot name, not by kind: the "ide" entry goes
  // with the attached terminal window although their kinds differ. The "wechat" rectangle has no
  // managed window that died, so it has to survive.
  ws->slot_rects.set({{"desktop-3", {"desktop-3", {0, 0, 10, 10}, SlotKind::desktop_app, 4}},
                      {"ide", {"ide", {1, 1, 5, 5}, SlotKind::ide, 2}},
                      {"wechat", {"wechat", {2, 2, 5, 5}, SlotKind::we_chat, 3}}});
  for (Hwnd h : {desktop_app, attached, custom}) s.desktop.destroy(h);
  // The page is not a custom page any more: step 2 alone must keep the custom entry.
  s.shell.state.custom_pages.set({});
  wm::sweep_once(s.shell);
  // All three windows are gone, but the custom entry stays while no custom page 5 is configured.
  EXPECT_EQ(ws->windows.get().size(), 1u);
  EXPECT_EQ(ws->windows.get().count("custom-5"), 1u);
  EXPECT_EQ(ws->slot_rects.get().size(), 1u);
  EXPECT_EQ(ws->slot_rects.get().count("wechat"), 1u);
  // Once the page exists, its gone instance goes too.
  s.shell.state.custom_pages.set({{5, "P", "p.exe", ""}});
  wm::sweep_once(s.shell);
  EXPECT_TRUE(ws->windows.get().empty());
}

TEST(SweepCycle, TakesOverFurtherWindowsOfAHostedChatProgramInItsView) {
  struct Case {
    const char* wire;
    const char* image;
    SlotKind kind;
    bool full_view;
    Page page;
    bool adopted;
  };
  const Case cases[] = {
      {"wechat", "WeChat.exe", SlotKind::we_chat, false, 3, true},
      {"wechat", "WeChat.exe", SlotKind::we_chat, true, 3, false},
      {"wechat", "WeChat.exe", SlotKind::we_chat, false, 1, false},
      {"wecom", "WXWork.exe", SlotKind::we_com, true, 3, true},
      {"wecom", "WXWork.exe", SlotKind::we_com, false, 3, false},
  };
  for (const Case& c : cases) {
    Sweep s;
    const std::string wire = c.wire;
    const Hwnd first = s.app(wire, c.image);
    s.manage(first, c.kind, wire + "-0", 3);
    const Pid pid = s.desktop.window(first).pid;
    const Hwnd later = s.desktop.open(
        {.title = "Moments", .style = win::ws::visible | win::ws::overlapped_window, .pid = pid});
    s.app("QQ", "QQ.exe");  // QQ is not hosted here: left alone
    s.page(c.page);
    s.shell.state.current()->im_view.set(c.full_view);
    wm::sweep_once(s.shell);
    const auto managed = s.shell.state.current()->windows.get();
    EXPECT_EQ(managed.size(), c.adopted ? 2u : 1u) << wire << " " << c.full_view << " " << int(c.page);
    if (c.adopted) {
      EXPECT_EQ(managed.at(wire + "-1").window, later);
      EXPECT_EQ(s.desktop.window(later).style & win::ws::caption, 0u);
    }
  }
}

TEST(SweepCycle, ParksAndHidesTheWindowsOfOtherWorkspaces) {
  Sweep s;
  auto other = s.add_workspace(1, "two");
  const Hwnd chat = s.app("WeChat", "WeChat.exe"), notes = s.app("notes"), code = s.ide("code", other);
  s.manage(chat, SlotKind::we_chat, "wechat-0", 3, other);
  s.manage(notes, SlotKind::desktop_app, "desktop-1", 4, other);
  wm::sweep_once(s.shell);
  EXPECT_TRUE(s.parked(chat));
  EXPECT_TRUE(s.parked(code));
  EXPECT_FALSE(s.desktop.window(notes).style & win::ws::visible);
}

TEST(SweepCycle, ShowsDesktopApplicationsOnlyOnTheDesktopPage) {
  const std::pair<Page, bool> cases[] = {{4, true}, {1, false}, {3, false}, {5, false}};
  for (const auto& [page, visible] : cases) {
    Sweep s;
    const Hwnd notes = s.app("notes");
    s.manage(notes, SlotKind::desktop_app, "desktop-1", 4);
    s.page(page);
    wm::sweep_once(s.shell);
    EXPECT_EQ((s.desktop.window(notes).style & win::ws::visible) != 0, visible) << int(page);
  }
}

// The current workspace keeps its live editor, so the loss in the other one is cleaned up without
// an event to the UI.
TEST(SweepCycle, TellsTheUiOnlyWhenTheCurrentWorkspaceLostAnEditor) {
  Sweep s;
  s.ide("a");
  auto other = s.add_workspace(1, "two");
  s.desktop.destroy(s.ide("c", other));
  wm::sweep_once(s.shell);
  EXPECT_TRUE(other->ide_handles().empty());
  EXPECT_TRUE(s.host.events().empty());
}

TEST(SweepCycle, RestoresOnlyTheActiveEditorAndParksTheOthers) {
  Sweep s;
  const Hwnd a = s.ide("a"), b = s.ide("b"), c = s.ide("c");
  s.shell.state.current()->ide_instances.lock()->active = 1;
  s.page(2);
  for (Hwnd h : {a, b, c}) s.desktop.show_window(h, win::sw::minimize);
  wm::sweep_once(s.shell);
  EXPECT_FALSE(s.minimised(b));
  for (Hwnd h : {a, c}) {
    EXPECT_TRUE(s.minimised(h));
    EXPECT_TRUE(s.parked(h));
  }
}

TEST(SweepCycle, PrunesCustomInstancesInEveryWorkspace) {
  Sweep s;
  s.shell.state.custom_pages.set({{5, "P", "p.exe", ""}});
  auto other = s.add_workspace(1, "two");
  const Hwnd a = s.app("a", "p.exe"), b = s.app("b", "p.exe");
  // The list holds a and b with b active. Once b is destroyed it must read {a} with index 0, and
  // the managed entry that pointed at b is removed rather than moved to a.
  other->custom_instances.set({{5, {{a, b}, 1}}});
  s.manage(b, SlotKind::custom, "custom-5", 5, other);
  s.desktop.destroy(b);
  wm::sweep_once(s.shell);
  EXPECT_EQ(other->custom_instances.get(), (std::map<std::uint8_t, InstanceList<Hwnd>>{{5, {{a}, 0}}}));
  EXPECT_TRUE(other->windows.get().empty());
}

TEST(SweepCycle, RestoresAMinimisedChatWindowOnItsPageAndParksItElsewhere) {
  Sweep s;
  const Hwnd chat = s.app("WeChat", "WeChat.exe");
  const Hwnd code = s.ide("code");
  s.manage(chat, SlotKind::we_chat, "wechat-0", 3);
  s.page(3);
  s.desktop.show_window(chat, win::sw::minimize);
  s.desktop.show_window(code, win::sw::minimize);
  wm::sweep_once(s.shell);
  EXPECT_FALSE(s.minimised(chat));
  EXPECT_TRUE(s.parked(code));

  s.page(2);
  s.desktop.show_window(code, win::sw::minimize);
  wm::sweep_once(s.shell);
  EXPECT_FALSE(s.minimised(code));
  EXPECT_TRUE(s.parked(chat));
}

TEST(SweepCycle, KeepsTheActiveCustomProgramInFrontOfTheShell) {
  Sweep s;
  s.shell.state.custom_pages.set({{5, "P", "p.exe", ""}});
  const Hwnd a = s.app("a", "p.exe"), b = s.app("b", "p.exe");
  auto ws = s.shell.state.current();
  ws->custom_instances.set({{5, {{a, b}, 1}}});
  s.page(5);
  s.desktop.set_foreground_window(s.main);
  // Windows refuses the first attempts: the sweep allows any process and retries every 50 ms.
  s.desktop.refuse_foreground(3);
  s.desktop.clear_calls();
  const auto before = s.clock.now();
  wm::sweep_once(s.shell);
  EXPECT_EQ(s.desktop.foreground_window(), b);
  // Three refusals at 50 ms each make 150 ms of simulated time; the fourth attempt succeeds.
  EXPECT_EQ(s.clock.now() - before, 150ms);
  EXPECT_TRUE(s.shell.main_lowered);
  // Windows are enumerated from top to bottom, so the last one is at the very back.
  EXPECT_EQ(s.desktop.enum_windows().back(), s.main);
  std::size_t allows = 0;
  for (const auto& c : s.desktop.calls()) allows += c.fn == "AllowSetForegroundWindow";
  // The permission is asked for once per sweep, not once per retry.
  EXPECT_EQ(allows, 1u);

  // In front already: nothing more is sent.
  s.desktop.clear_calls();
  wm::sweep_once(s.shell);
  for (const auto& c : s.desktop.calls()) EXPECT_NE(c.fn, "SetForegroundWindow");

  // No live instance: the shell comes back up.
  s.desktop.destroy(a);
  s.desktop.destroy(b);
  wm::sweep_once(s.shell);
  EXPECT_FALSE(s.shell.main_lowered);
  // With its last instance gone the page's entry is removed from the map, not kept with an empty
  // list.
  EXPECT_TRUE(ws->custom_instances.get().empty());
}

TEST(SweepCycle, GivesUpAfterTenRetriesAndStillLowersTheShell) {
  Sweep s;
  s.shell.state.custom_pages.set({{5, "P", "p.exe", ""}});
  const Hwnd a = s.app("a", "p.exe");
  s.shell.state.current()->custom_instances.set({{5, {{a}}}});
  s.page(5);
  s.desktop.set_foreground_window(s.main);
  s.desktop.refuse_foreground(100);
  const auto before = s.clock.now();
  wm::sweep_once(s.shell);
  // Ten retries at 50 ms make 500 ms, then the sweep gives up. The shell is lowered all the same,
  // although it still has the foreground.
  EXPECT_EQ(s.clock.now() - before, 500ms);
  EXPECT_EQ(s.desktop.foreground_window(), s.main);
  EXPECT_TRUE(s.shell.main_lowered);
}

TEST(SweepThread, RunsEvery800msFromSetupUntilStopped) {
  Sweep s;
  const Hwnd a = s.ide("a"), b = s.ide("b");
  s.desktop.destroy(a);
  // The sweeps that find an instance gone so far, as the virtual clock's tasks see them on the
  // sweep thread: just before and after 800 ms and 1600 ms; b goes between the two sweeps.
  auto sweeps_seen = [&] {
    std::size_t n = 0;
    for (const test::Event& e : s.host.events()) n += e.name == "ide-active-changed";
    return n;
  };
  std::mutex mutex;
  std::vector<std::size_t> seen;
  for (const auto at : {799ms, 801ms, 1599ms, 1601ms})
    s.clock.after(at, [&, at] {
      std::lock_guard lock(mutex);
      seen.push_back(sweeps_seen());
      if (at == 801ms) s.desktop.destroy(b);
    });
  setup(s.shell);
  // Virtual time: the thread's cycles cost nothing, so this waits only for the thread.
  const auto passed = test::wait_until(
      [&] {
        std::lock_guard lock(mutex);
        return seen.size() == 4;
      },
      "the virtual clock to pass 1601 ms");
  wm::stop_sweep(s.shell);
  ASSERT_TRUE(passed);
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 1, 2}));
  EXPECT_FALSE(s.shell.sweep.joinable());
  const auto stopped_at = s.clock.now();
  EXPECT_EQ(stopped_at.count() % std::chrono::nanoseconds(800ms).count(), 0);
  wm::stop_sweep(s.shell);  // twice is harmless
}

}  // namespace
}  // namespace lumenor
