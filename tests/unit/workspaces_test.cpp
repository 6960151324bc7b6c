/*
 * Runs the workspace, window-moving, task view and page commands against a simulated desktop and a
 * fake host. A test usually puts workspaces and windows straight into the shared shell state,
 * sends a command by name through dispatch, and then compares the result, the state, the windows
 * and the exact order of events. The count from run_main shows whether a command left work for the
 * main thread or did it on the calling thread. Tests that use Saved also read workspaces.json back
 * from a temporary directory.
 */
#include <gtest/gtest.h>

#include <barrier>
#include <set>
#include <thread>

#include "app/command_table.h"
#include "apps/pages.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"
#include "window_manager/adoption.h"
#include "window_manager/layout.h"
#include "window_manager/task_view.h"

namespace lumenor {
namespace {

using namespace win;
using test::Event;
using Events = std::vector<Event>;

// Going through dispatch by name covers argument parsing and error texts as well as the command
// itself. Without arguments an empty object is sent, not null.
Result run(test::SimWorld& w, const char* cmd, const Json& args = Json::object()) {
  return dispatch(w.shell, cmd, args);
}

// A shell with a data directory, so the writes to workspaces.json can be watched.
struct Home {
  test::TempDir home;
};
// Home is the first base so that the directory exists before SimWorld is built with a path inside
// it, and is removed only after SimWorld is gone. As a member of Saved it would be built too late.
struct Saved : Home, test::SimWorld {
  Saved() : test::SimWorld(home.path / ".lumenor") {}
  // Reads the disk again on every call, so a check sees the file as it is at that moment.
  std::string file() { return test::read_text(home.path / ".lumenor" / "workspaces.json"); }
};

TEST(Workspaces, CreateTakesTheNextIdAndDefaultName) {
  test::SimWorld w;
  // A null name and a missing name are treated alike: both give the default.
  EXPECT_EQ(run(w, "workspace_create", {{"name", nullptr}}).value, 1);
  EXPECT_EQ(run(w, "workspace_create").value, 2);
  EXPECT_EQ(run(w, "workspace_create", {{"name", nullptr}}).value, 3);
  EXPECT_EQ(w.shell.state.by_id(3)->name.get(), "WORKSPACE-4");
  // An empty string counts as a given name and is kept, unlike null.
  EXPECT_EQ(run(w, "workspace_create", {{"name", ""}}).value, 4);
  EXPECT_EQ(w.shell.state.by_id(4)->name.get(), "");
  EXPECT_EQ(w.shell.state.current_workspace.get(), 0);  // creating does not switch
  EXPECT_EQ(w.host.run_main(), 0u);

  ASSERT_TRUE(run(w, "workspace_close", {{"id", 4}, {"release", true}}).ok);
  ASSERT_TRUE(run(w, "workspace_close", {{"id", 2}, {"release", true}}).ok);
  EXPECT_EQ(run(w, "workspace_create").value, 4);  // 0, 1, 3 left: one above the largest
  ASSERT_TRUE(run(w, "workspace_close", {{"id", 4}, {"release", true}}).ok);
  ASSERT_TRUE(run(w, "workspace_close", {{"id", 3}, {"release", true}}).ok);
  EXPECT_EQ(run(w, "workspace_create").value, 2);  // 0, 1 left: 2 is given out again

  auto top = w.add_workspace(255, "top");
  EXPECT_EQ(run(w, "workspace_create").value, 3);  // past 255: the lowest free id, never a taken one
  // The default name follows the id, not the count: five workspaces exist now, yet id 3 becomes
  // WORKSPACE-4. The new one stands last in the list even though 255 is larger, so the list is not
  // sorted by id.
  EXPECT_EQ(w.shell.state.snapshot().back()->name.get(), "WORKSPACE-4");
}

TEST(Workspaces, CreateNeverReusesATakenIdAndSaysWhenAllAreTaken) {
  test::SimWorld w;
  // Workspace 0 exists from the start, so 255 creates take the ids 1 to 255 and fill all 256.
  for (int i = 1; i < 256; ++i) ASSERT_EQ(run(w, "workspace_create").value, i);
  w.host.clear_events();
  EXPECT_EQ(run(w, "workspace_create").error, "no free workspace id: all 256 are in use");
  EXPECT_TRUE(w.host.events().empty());
  ASSERT_TRUE(run(w, "workspace_close", {{"id", 17}, {"release", true}}).ok);
  // 255 is still taken, so counting up from the largest is impossible and the single free id has
  // to be found.
  EXPECT_EQ(run(w, "workspace_create").value, 17);
  std::set<int> ids;
  for (const WorkspaceRef& ws : w.shell.state.snapshot()) ids.insert(ws->id);
  // The set drops duplicates, so a size of 256 proves that no id was given out twice.
  EXPECT_EQ(ids.size(), 256u);
}

TEST(Workspaces, ListSummarisesEveryWorkspace) {
  test::SimWorld w;
  auto ws = w.shell.state.current();
  w.manage(w.app("a"), SlotKind::desktop_app, "desktop-1", 4);
  w.manage(w.app("b"), SlotKind::custom, "custom-5", 5);
  ws->ide_instances.set({{{"i", std::nullopt, w.app("i"), 0}}});
  // Instances count as windows beside the managed ones: 2 managed, 1 IDE, and 3 + 1 custom make
  // the 7 expected below.
  ws->custom_instances.set({{5, {{1, 2, 3}}}, {6, {{4}}}});
  ws->current_page.set(3);
  w.add_workspace(7, "Work");
  EXPECT_EQ(run(w, "workspace_list").value, Json::parse(R"([
      {"id":0,"name":"WORKSPACE-1","current_page":3,"window_count":7},
      {"id":7,"name":"Work","current_page":1,"window_count":0}])"));
}

TEST(Workspaces, SwitchEmitsBothEventsAndLaysOutOnTheCallingThread) {
  test::SimWorld w;
  w.main_window();
  auto two = w.add_workspace(1, "two");
  // Differs from the default page so that the page-changed event can be seen to carry the target's
  // page, and so that the window managed on page 4 is due to show.
  two->current_page.set(4);
  const Hwnd app0 = w.app("zero"), app1 = w.app("one");
  w.manage(app0, SlotKind::desktop_app, "desktop-1", 4);
  w.manage(app1, SlotKind::desktop_app, "desktop-2", 4, two);
  // Set directly in the state, so no task-view event gets into the list checked below.
  w.shell.state.task_view_open.set(true);

  // An unknown id is refused before anything changes: no event goes out and the task view stays
  // open.
  EXPECT_EQ(run(w, "workspace_switch", {{"id", 9}}).error, "workspace 9 not found");
  EXPECT_TRUE(w.host.events().empty());
  EXPECT_TRUE(w.shell.state.task_view_open.get());

  ASSERT_TRUE(run(w, "workspace_switch", {{"id", 1}}).ok);
  EXPECT_EQ(w.host.events(), (Events{{"workspace-changed", 1}, {"page-changed", 4}}));
  EXPECT_FALSE(w.shell.state.task_view_open.get());  // cleared without task-view-close
  EXPECT_TRUE(w.desktop.is_window_visible(app1));
  EXPECT_FALSE(w.desktop.is_window_visible(app0));
  // Nothing was left for the main thread, so the visibility checked above came from a layout
  // inside the command.
  EXPECT_EQ(w.host.run_main(), 0u);

  w.host.clear_events();
  ASSERT_TRUE(run(w, "workspace_switch", {{"id", 1}}).ok);  // already current: all the same
  EXPECT_EQ(w.host.events(), (Events{{"workspace-changed", 1}, {"page-changed", 4}}));
}

TEST(Workspaces, CloseGivesWindowsBackOrClosesThem) {
  // Both modes share one setup and differ only in what happens to the chat and IDE windows.
  for (const bool release : {true, false}) {
    test::SimWorld w;
    w.main_window();
    auto two = w.add_workspace(1, "two");
    const Hwnd chat = w.app("chat"), custom_managed = w.app("cm"), ide = w.app("ide"),
               instance = w.app("inst");
    // Takes the normal frame away, so that the release has a style to restore.
    w.desktop.set_window_long(chat, win::gwl::style, win::ws::visible | win::ws::popup);
    w.manage(chat, SlotKind::qq, "qq-0", 3, two);
    w.manage(custom_managed, SlotKind::custom, "custom-5", 5, two);
    two->ide_instances.set({{{"i", std::nullopt, ide, 1}}});
    two->custom_instances.set({{5, {{instance}}}});
    // Hidden on purpose: being visible after the close then proves that the close showed it.
    w.desktop.show_window(instance, win::sw::hide);
    const Hwnd first_ide = w.app("first ide");
    auto first = w.shell.state.by_id(0);
    first->ide_instances.set({{{"f", std::nullopt, first_ide, 0}}});
    // The slot the surviving workspace's IDE must fill once that workspace is current; x 0 and
    // height 700 are checked at the end.
    first->slot_rects.set({{"ide", {"ide", {0, 40, 1000, 700}, SlotKind::ide, 2}}});
    // Written to the state instead of using workspace_switch, which would add its own events to
    // the list compared below.
    w.shell.state.current_workspace.set(1);
    w.shell.state.current()->current_page.set(3);
    first->current_page.set(2);
    wm::layout_pass(w.shell);  // the chat window is on screen, the others parked or hidden
    // A precondition: unless the window starts off screen, finding it at x 0 later would prove
    // nothing.
    ASSERT_TRUE(w.parked(first_ide));

    ASSERT_TRUE(run(w, "workspace_close", {{"id", 1}, {"release", release}}).ok);
    if (release) {
      // The mask keeps the upper 16 bits, where the Win32 frame, popup and visible styles lie. The
      // comparison is exact, so a popup bit left behind fails it.
      EXPECT_EQ(w.desktop.window(chat).style & 0xFFFF0000, win::ws::visible | win::ws::overlapped_window);
      EXPECT_TRUE(w.desktop.is_window(ide));
      EXPECT_EQ(w.desktop.window(ide).x, 0);  // released back on screen, not where it was parked
    } else {
      EXPECT_FALSE(w.desktop.is_window(chat));
      EXPECT_FALSE(w.desktop.is_window(ide));
    }
    // Windows of custom pages are handed back and shown in both modes, even when release is false.
    EXPECT_TRUE(w.desktop.is_window_visible(custom_managed));
    EXPECT_TRUE(w.desktop.is_window_visible(instance));
    EXPECT_EQ(w.shell.state.current_workspace.get(), 0);
    EXPECT_EQ(w.shell.state.snapshot().size(), 1u);
    // The workspace that became current is laid out at once: its IDE over its slot.
    EXPECT_EQ(w.desktop.window(first_ide).x, 0);
    EXPECT_EQ(w.desktop.window(first_ide).height, 700);
    // The page in the last event is that of workspace 0, not page 3 of the closed one.
    EXPECT_EQ(w.host.events(),
              (Events{{"workspaces-changed", nullptr}, {"workspace-changed", 0}, {"page-changed", 2}}));
  }
}

TEST(Workspaces, CloseErrorsAndClosingAnotherWorkspace) {
  test::SimWorld w;
  // The count is checked before the id: with a single workspace even the unknown id 9 gets this
  // error, and "workspace not found" comes only once there are two.
  EXPECT_EQ(run(w, "workspace_close", {{"id", 9}, {"release", true}}).error,
            "cannot close the last workspace");
  EXPECT_EQ(run(w, "workspace_close", {{"id", 0}, {"release", true}}).error,
            "cannot close the last workspace");
  w.add_workspace(1, "two");
  EXPECT_EQ(run(w, "workspace_close", {{"id", 9}, {"release", true}}).error, "workspace not found");
  EXPECT_TRUE(w.host.events().empty());
  w.shell.state.current()->current_page.set(4);
  w.desktop.clear_calls();
  ASSERT_TRUE(run(w, "workspace_close", {{"id", 1}, {"release", false}}).ok);
  // Closing a workspace that is not current still announces the current one and its page, though
  // neither changed.
  EXPECT_EQ(w.host.events(),
            (Events{{"workspaces-changed", nullptr}, {"workspace-changed", 0}, {"page-changed", 4}}));
  EXPECT_TRUE(w.desktop.calls().empty());  // no layout pass
}

TEST(Workspaces, ConcurrentClosesNeverRemoveTheLastWorkspace) {
  // The outcome depends on thread timing, so the race is repeated to meet different interleavings.
  for (int round = 0; round < 50; ++round) {
    Saved w;
    ASSERT_TRUE(run(w, "workspace_create").ok);
    // Lets both threads go together. Each closes a different one of the two workspaces, so if the
    // count check and the removal were not one step, both could succeed and leave none.
    std::barrier start(2);
    Result results[2];
    std::thread other([&] {
      start.arrive_and_wait();
      results[1] = run(w, "workspace_close", {{"id", 1}, {"release", true}});
    });
    start.arrive_and_wait();
    results[0] = run(w, "workspace_close", {{"id", 0}, {"release", true}});
    other.join();
    // Exactly one close may win; which one is open, so the checks below work for either.
    ASSERT_NE(results[0].ok, results[1].ok);
    EXPECT_EQ((results[0].ok ? results[1] : results[0]).error, "cannot close the last workspace");
    const auto left = w.shell.state.snapshot();
    ASSERT_EQ(left.size(), 1u);
    // The current id has to name the survivor, also when the closed workspace was the current one.
    EXPECT_EQ(w.shell.state.current_workspace.get(), left[0]->id);
    // The file must agree with memory: a write from an older list landing last would show here.
    const auto saved = persistence::parse_workspaces(w.file());
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->size(), 1u);
    EXPECT_EQ(saved->at(0).id, left[0]->id);
  }
}

TEST(Workspaces, TheFileEndsAsTheLatestListAfterConcurrentChanges) {
  Saved w;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&w, t] {
      for (int i = 0; i < 10; ++i) {
        const Result r = run(w, "workspace_create");
        // Runs for i = 0, 3, 6 and 9, so renames and creates from different threads compete to
        // write the file.
        if (i % 3 == 0) run(w, "workspace_rename", {{"id", r.value}, {"name", "t" + std::to_string(t)}});
      }
    });
  for (auto& t : threads) t.join();
  std::vector<persistence::SavedWorkspace> expected;
  for (const WorkspaceRef& ws : w.shell.state.snapshot())
    expected.push_back({ws->id, ws->name.get(), ws->current_page.get()});
  // Four threads with ten creates each, plus the workspace that was there at the start.
  ASSERT_EQ(expected.size(), 41u);
  // Compares order, names and pages too, so a single stale entry fails it.
  EXPECT_EQ(persistence::parse_workspaces(w.file()), expected);
}

TEST(Workspaces, OnlyCreateCloseAndRenameWriteTheFile) {
  Saved w;
  EXPECT_EQ(run(w, "workspace_create", {{"name", "Work"}}).value, 1);
  EXPECT_NE(w.file().find("\"Work\""), std::string::npos);
  ASSERT_TRUE(run(w, "workspace_switch", {{"id", 1}}).ok);
  // Applies to workspace 1, which the switch has just made current.
  ASSERT_TRUE(run(w, "set_current_page", {{"page", 3}}).ok);
  EXPECT_EQ(persistence::parse_workspaces(w.file())->at(1).current_page, 1);  // not saved by a page change
  // A rename writes the whole list, so the page change that was not saved before now reaches the
  // file with it: workspace 1 is stored with page 3.
  ASSERT_TRUE(run(w, "workspace_rename", {{"id", 1}, {"name", ""}}).ok);
  EXPECT_EQ(*persistence::parse_workspaces(w.file()),
            (std::vector<persistence::SavedWorkspace>{{0, "WORKSPACE-1", 1}, {1, "", 3}}));
  EXPECT_EQ(run(w, "workspace_rename", {{"id", 5}, {"name", "x"}}).error, "workspace not found");
  ASSERT_TRUE(run(w, "workspace_close", {{"id", 0}, {"release", true}}).ok);
  EXPECT_EQ(*persistence::parse_workspaces(w.file()), (std::vector<persistence::SavedWorkspace>{{1, "", 3}}));
}

TEST(Workspaces, CurrentFallsBackToTheFirstWorkspace) {
  test::SimWorld w;
  auto first = w.shell.state.current();
  w.add_workspace(1, "one");
  // Added straight to the state, since workspace_create would not give out a taken id. The lookup
  // by id below must return the earlier of the two.
  w.add_workspace(1, "duplicate");
  // No workspace has this id, so current() has to fall back while the stored number stays as it
  // is.
  w.shell.state.current_workspace.set(42);
  EXPECT_EQ(w.shell.state.current(), first);
  EXPECT_EQ(run(w, "workspace_current").value, 42);  // the stored id
  // Read from the fallback workspace, so a stale current id does not make the command fail.
  EXPECT_EQ(run(w, "get_current_page").value, 1);
  EXPECT_EQ(w.shell.state.by_id(1)->name.get(), "one");
}

TEST(MoveWindow, FollowsItsSlotAndIsHiddenAway) {
  test::SimWorld w;
  w.main_window();
  auto two = w.add_workspace(1, "two");
  auto one = w.shell.state.current();
  one->current_page.set(4);
  const Hwnd app = w.app("app");
  // The placement chooses the slot key, and the commands below address the window by it. value()
  // throws if no slot was given, which ends the test there.
  const std::string key =
      wm::desktop_placement(w.shell.desktop(), w.shell.desktop_slot_counter, app, *one).value();
  wm::layout_pass(w.shell);
  ASSERT_TRUE(w.desktop.is_window_visible(app));

  const Json args = {{"sourceWs", 0}, {"slot", key}, {"targetWs", 1}};
  ASSERT_TRUE(run(w, "move_window_to_workspace", args).ok);
  // The target is not the current workspace, so the window has to leave the screen.
  EXPECT_FALSE(w.desktop.is_window_visible(app));
  EXPECT_EQ(two->windows.lock()->at(key).workspace, 1);
  // The slot's rectangle moves along with the window entry.
  EXPECT_EQ(two->slot_rects.lock()->count(key), 1u);
  EXPECT_TRUE(one->windows.lock()->empty());
  EXPECT_EQ(w.host.events(), (Events{{"workspaces-changed", nullptr}}));

  ASSERT_TRUE(run(w, "move_window_to_workspace", {{"sourceWs", 1}, {"slot", key}, {"targetWs", 0}}).ok);
  EXPECT_TRUE(w.desktop.is_window_visible(app));  // back on page 4 of the current workspace

  struct Case {
    Json args;
    const char* error;
  };
  // The first row has two unknown workspaces and expects the error for the source, which fixes the
  // order of the checks.
  const Case cases[] = {
      {{{"sourceWs", 9}, {"slot", key}, {"targetWs", 7}}, "source workspace not found"},
      {{{"sourceWs", 0}, {"slot", key}, {"targetWs", 7}}, "target workspace not found"},
      {{{"sourceWs", 0}, {"slot", "nope"}, {"targetWs", 1}}, "no managed window in slot nope"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(w, "move_window_to_workspace", c.args).error, c.error);
  w.host.clear_events();
  // Equal source and target succeed before any lookup, even though workspace 9 and the slot do not
  // exist, and the event still goes out.
  EXPECT_TRUE(run(w, "move_window_to_workspace", {{"sourceWs", 9}, {"slot", "nope"}, {"targetWs", 9}}).ok);
  EXPECT_EQ(w.host.events(), (Events{{"workspaces-changed", nullptr}}));
}

// The moved instance joins the target's list at its end; the target keeps its own active one.
TEST(MoveIde, ClampsTheSourcesActiveIndexAndParksTheWindow) {
  struct Case {
    std::size_t target_instances, target_active;
  };
  // Covers an empty target and both possible active positions in a target of two.
  for (const Case c : {Case{0, 0}, Case{2, 0}, Case{2, 1}}) {
    SCOPED_TRACE(std::to_string(c.target_instances) + " in the target, active " +
                 std::to_string(c.target_active));
    test::SimWorld w;
    auto two = w.add_workspace(1, "two");
    auto one = w.shell.state.current();
    const Hwnd a = w.app("a"), b = w.app("b");
    // The active instance is b at index 1, the one moved below. One item is left then, so the
    // index has to drop to 0.
    one->ide_instances.set({{{"a", std::nullopt, a, 0}, {"b", "D:\\src", b, 0}}, 1});
    InstanceList<IdeInstance> there;
    for (std::size_t i = 0; i < c.target_instances; ++i)
      there.items.push_back({"t" + std::to_string(i), std::nullopt, w.app("t" + std::to_string(i)), 1});
    there.active = c.target_active;
    two->ide_instances.set(there);
    // One past the last valid index, the nearest value that must be refused.
    EXPECT_EQ(run(w, "move_ide_to_workspace", {{"sourceWs", 0}, {"index", 2}, {"targetWs", 1}}).error,
              "ide index out of range");
    ASSERT_TRUE(run(w, "move_ide_to_workspace", {{"sourceWs", 0}, {"index", 1}, {"targetWs", 1}}).ok);
    EXPECT_EQ(one->ide_instances.get().active, 0u);
    const InstanceList<IdeInstance> moved = two->ide_instances.get();
    ASSERT_EQ(moved.items.size(), c.target_instances + 1);
    EXPECT_EQ(moved.items.back().window, b);
    // The instance carries its own workspace number, which has to change from 0 to 1 with the
    // move.
    EXPECT_EQ(moved.items.back().workspace, 1);
    EXPECT_EQ(*moved.items.back().folder, "D:\\src");
    EXPECT_EQ(moved.active, c.target_active);
    // An IDE window is parked off screen, while a custom window in the next test stays visible
    // after its move.
    EXPECT_TRUE(w.parked(b));
    EXPECT_EQ(w.host.events(), (Events{{"workspaces-changed", nullptr}, {"ide-active-changed", nullptr}}));
  }
}

TEST(MoveCustom, MovesTheInstanceAndTheManagedEntry) {
  test::SimWorld w;
  auto two = w.add_workspace(1, "two");
  auto one = w.shell.state.current();
  const Hwnd a = w.app("a"), b = w.app("b"), c = w.app("c");
  // Index 2, which is c, is active and moves first. Two items remain, so the source's active index
  // is clamped to 1.
  one->custom_instances.set({{5, {{a, b, c}, 2}}});
  // The managed entry for the page names a, although c is the first instance to move; the entry
  // goes by page key, not by window.
  w.manage(a, SlotKind::custom, "custom-5", 5);
  two->custom_instances.set({{5, {{a}}}});

  struct Case {
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {{{"sourceWs", 0}, {"pageId", 6}, {"index", 0}, {"targetWs", 1}}, "no custom instances for page 6"},
      {{{"sourceWs", 0}, {"pageId", 5}, {"index", 3}, {"targetWs", 1}}, "custom index out of range"},
      {{{"sourceWs", 3}, {"pageId", 5}, {"index", 0}, {"targetWs", 1}}, "source workspace not found"},
  };
  for (const Case& cs : cases) EXPECT_EQ(run(w, "move_custom_to_workspace", cs.args).error, cs.error);

  ASSERT_TRUE(
      run(w, "move_custom_to_workspace", {{"sourceWs", 0}, {"pageId", 5}, {"index", 2}, {"targetWs", 1}}).ok);
  EXPECT_EQ(one->custom_instances.lock()->at(5), (InstanceList<Hwnd>{{a, b}, 1}));
  // The arrival is appended and becomes the active one, unlike an IDE move, which leaves the
  // target's active index alone.
  EXPECT_EQ(two->custom_instances.lock()->at(5), (InstanceList<Hwnd>{{a, c}, 1}));
  EXPECT_EQ(two->windows.lock()->at("custom-5").workspace, 1);  // the key moves with the first instance moved
  EXPECT_TRUE(one->windows.lock()->empty());
  EXPECT_TRUE(w.desktop.is_window_visible(c));
  EXPECT_EQ(w.host.events(), (Events{{"workspaces-changed", nullptr}, {"custom-active-changed", 5}}));

  // Index 0 is used twice because b slides down once a has gone. Emptying the list must also
  // remove the page's key, not leave an empty list behind.
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(
        run(w, "move_custom_to_workspace", {{"sourceWs", 0}, {"pageId", 5}, {"index", 0}, {"targetWs", 1}})
            .ok);
  EXPECT_EQ(one->custom_instances.lock()->count(5), 0u);
}

TEST(MoveCustom, TargetThatHoldsThePagesEntryKeepsItsOwnAndTheSourceKeepsTheOther) {
  test::SimWorld w;
  auto two = w.add_workspace(1, "two");
  auto one = w.shell.state.current();
  const Hwnd a = w.app("a"), b = w.app("b");
  one->custom_instances.set({{5, {{a}}}});
  w.manage(a, SlotKind::custom, "custom-5", 5);
  two->custom_instances.set({{5, {{b}}}});
  // The last field is 0 although the entry sits in workspace 1; the move below is expected to
  // correct it to 1.
  two->windows.lock()->insert_or_assign("custom-5", ManagedWindow{"custom-5", b, SlotKind::custom, 5, 0});

  ASSERT_TRUE(
      run(w, "move_custom_to_workspace", {{"sourceWs", 0}, {"pageId", 5}, {"index", 0}, {"targetWs", 1}}).ok);
  EXPECT_EQ(two->windows.lock()->at("custom-5"), (ManagedWindow{"custom-5", b, SlotKind::custom, 5, 1}));
  // The key is taken in the target, so a's entry stays in the source, still numbered 0, rather
  // than overwriting b's.
  EXPECT_EQ(one->windows.lock()->at("custom-5"), (ManagedWindow{"custom-5", a, SlotKind::custom, 5, 0}));
  // The instance itself moves all the same; only the managed entry stays behind.
  EXPECT_EQ(two->custom_instances.lock()->at(5).items, (std::vector<Hwnd>{b, a}));
}

TEST(TaskView, OpenCloseSelectAndToggle) {
  test::SimWorld w;
  const Hwnd main = w.main_window();
  auto two = w.add_workspace(1, "two");
  const Hwnd chat = w.app("chat"), custom = w.app("custom");
  w.manage(chat, SlotKind::we_chat, "wechat-0", 3);
  w.manage(custom, SlotKind::custom, "custom-5", 5);
  // Gives the first open something to do to the main window, which the single call checked below
  // reflects.
  w.shell.main_lowered.store(true);

  ASSERT_TRUE(run(w, "task_view_open").ok);
  // Opening twice sends the event twice, but the main window is repositioned only once.
  ASSERT_TRUE(run(w, "task_view_open").ok);
  EXPECT_TRUE(w.shell.state.task_view_open.get());
  EXPECT_FALSE(w.desktop.is_window_visible(chat));
  // Opening hides the chat window but leaves the custom page's window on screen.
  EXPECT_TRUE(w.desktop.is_window_visible(custom));
  EXPECT_EQ(w.calls_for(main), (std::vector<sim::SimCall>{{"SetWindowPos", main, {0, 0, 0, 0, 0, 0x13}}}));
  EXPECT_EQ(w.host.events(), (Events{{"task-view-open", nullptr}, {"task-view-open", nullptr}}));

  w.host.clear_events();
  // A failed select must not close the view: the flag stays set and nothing is announced.
  EXPECT_EQ(run(w, "task_view_select", {{"id", 9}}).error, "workspace 9 not found");
  EXPECT_TRUE(w.shell.state.task_view_open.get());
  EXPECT_TRUE(w.host.events().empty());

  two->current_page.set(2);
  ASSERT_TRUE(run(w, "task_view_select", {{"id", 1}}).ok);
  EXPECT_FALSE(w.shell.state.task_view_open.get());
  EXPECT_EQ(w.host.events(),
            (Events{{"task-view-close", nullptr}, {"workspace-changed", 1}, {"page-changed", 2}}));
  // Select finishes on the calling thread, whereas a plain close further down leaves one task for
  // the main thread.
  EXPECT_EQ(w.host.run_main(), 0u);

  w.host.clear_events();
  ASSERT_TRUE(run(w, "task_view_close").ok);  // closing while closed still announces and lays out
  EXPECT_EQ(w.host.events(), (Events{{"task-view-close", nullptr}}));
  EXPECT_EQ(w.host.run_main(), 1u);

  w.host.clear_events();
  wm::toggle_task_view(w.shell);
  wm::toggle_task_view(w.shell);
  EXPECT_EQ(w.host.events(), (Events{{"task-view-open", nullptr}, {"task-view-close", nullptr}}));
  // Of the two toggles only the closing one leaves a task.
  EXPECT_EQ(w.host.run_main(), 1u);
  wm::toggle_task_view(w.shell);
  ASSERT_TRUE(run(w, "workspace_switch", {{"id", 0}}).ok);  // clears the flag silently
  w.host.clear_events();
  // The switch has already cleared the flag, so this toggle opens the view again instead of
  // closing it.
  wm::toggle_task_view(w.shell);
  EXPECT_EQ(w.host.events(), (Events{{"task-view-open", nullptr}}));
}

TEST(Pages, SetChecksTheCountAndAlwaysAnnounces) {
  test::SimWorld w;
  struct Case {
    int page;
    const char* error;
  };
  // Page 4 comes twice on purpose: setting the page already shown is announced and queued again.
  for (const Case& c :
       {Case{0, "page must be 1..=4"}, Case{5, "page must be 1..=4"}, Case{4, nullptr}, Case{4, nullptr}}) {
    const Result r = run(w, "set_current_page", {{"page", c.page}});
    EXPECT_EQ(r.error, c.error ? c.error : "");
    // A refused page leaves nothing for the main thread; an accepted one leaves exactly one task.
    EXPECT_EQ(w.host.run_main(), c.error ? 0u : 1u);
  }
  EXPECT_EQ(w.host.events(), (Events{{"page-changed", 4}, {"page-changed", 4}}));
  EXPECT_EQ(run(w, "get_current_page").value, 4);

  w.shell.state.custom_pages.set({{5, "a", "a.exe", ""}, {6, "b", "b.exe", ""}});
  EXPECT_TRUE(run(w, "set_current_page", {{"page", 6}}).ok);
  // The upper bound follows the custom pages: with ids 5 and 6 it rises from 4 to 6.
  EXPECT_EQ(run(w, "set_current_page", {{"page", 7}}).error, "page must be 1..=6");

  // After a lower page was removed the ids keep their gap: exactly the existing pages pass.
  w.shell.state.custom_pages.set({{7, "c", "c.exe", ""}, {5, "a", "a.exe", ""}});
  EXPECT_TRUE(run(w, "set_current_page", {{"page", 7}}).ok);
  // The message names the largest id as the bound, so the gap at 6 gets the same text as 8, which
  // is truly beyond it.
  EXPECT_EQ(run(w, "set_current_page", {{"page", 6}}).error, "page must be 1..=7");
  EXPECT_EQ(run(w, "set_current_page", {{"page", 8}}).error, "page must be 1..=7");
}

TEST(Pages, CyclesWrapAndClamp) {
  struct Case {
    // May be a page that does not exist, to show where cycling goes from there.
    std::uint8_t from;
    std::vector<std::uint8_t> custom_ids;
    std::uint8_t forward, backward;
  };
  // Custom ids are walked in ascending order whatever their stored order: {7, 5} gives 1, 2, 3, 4,
  // 5, 7, so 4 leads to 5 and 7 wraps to 1. A start beyond the end counts as the last page: 9
  // without custom pages acts as 4, giving 1 and 3. A start of 0 acts as 1. A start in a gap goes
  // to its neighbours: 6 between 5 and 7 gives 7 and 5.
  const Case cases[] = {
      {1, {}, 2, 4},     {4, {}, 1, 3},     {3, {}, 4, 2},     {1, {5, 6}, 2, 6},
      {6, {5, 6}, 1, 5}, {9, {}, 1, 3},     {0, {}, 2, 4},     {4, {7, 5}, 5, 3},
      {5, {7, 5}, 7, 4}, {7, {7, 5}, 1, 5}, {6, {5, 7}, 7, 5}, {9, {5, 7}, 1, 5},
  };
  for (const Case& c : cases) {
    // Cast because a std::uint8_t would be printed as a character.
    SCOPED_TRACE(int(c.from));
    test::SimWorld w;
    std::vector<CustomPage> pages;
    for (std::uint8_t id : c.custom_ids) pages.push_back({id, "p", "p.exe", ""});
    w.shell.state.custom_pages.set(pages);
    auto ws = w.shell.state.current();
    ws->current_page.set(c.from);
    apps::cycle_page_forward(w.shell);
    EXPECT_EQ(ws->current_page.get(), c.forward);
    EXPECT_EQ(w.host.run_main(), 1u);
    // Put back to the start, so that the backward step is not measured from where the forward step
    // ended.
    ws->current_page.set(c.from);
    apps::cycle_page_backward(w.shell);
    EXPECT_EQ(ws->current_page.get(), c.backward);
    EXPECT_EQ(w.host.run_main(), 1u);
    EXPECT_EQ(w.host.events(), (Events{{"page-changed", c.forward}, {"page-changed", c.backward}}));
  }
}

}  // namespace
}  // namespace lumenor
