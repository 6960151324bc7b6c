/*
 * Checks how the windows of a custom page are launched, cycled, activated and closed, by sending
 * commands through dispatch to a simulated desktop. Each test builds its own world, sets up
 * instances by command or directly in the current workspace's table, then compares the list, the
 * active index, the managed window and the events sent. Launch results come from simulated
 * processes, and waits are measured on the world's clock. The instance list and the managed entry
 * "custom-5" are separate state, so a command has to keep both in step.
 */
#include <gtest/gtest.h>

#include "app/command_table.h"
#include "support/fake_host.h"

namespace lumenor {
namespace {

using namespace win;
using namespace std::chrono_literals;
using Events = std::vector<test::Event>;

// Page 5 runs C:\Tools\viewer.exe with "-a  -b", whose each start opens one window after
// 600 ms; page 6 names a program that is not there.
struct Custom : test::SimWorld {
  // Page 7's program is among the files but has no entry under "programs", so it can start but
  // shows no window, which the timeout case relies on.
  Custom() {
    shell.state.custom_pages.set({{5, "Viewer", R"(C:\Tools\viewer.exe)", "-a  -b"},
                                  {6, "Missing", R"(C:\Tools\gone.exe)", ""},
                                  {7, "Silent", R"(C:\Tools\silent.exe)", ""}});
    const auto error = load_world(R"({"files": ["C:\\Tools\\viewer.exe", "C:\\Tools\\silent.exe"],
        "programs": {"viewer.exe": {"windows": [{"title": "Viewer", "after_ms": 600}]}}})");
    EXPECT_FALSE(error) << *error;
  }
  Result run(const char* cmd, const Json& args = Json::object()) { return dispatch(shell, cmd, args); }
  // Counts only the "spawn" entries of the process log, so a launch that takes over an existing
  // window leaves the number unchanged.
  std::size_t spawns() {
    std::size_t n = 0;
    for (const auto& c : processes.calls()) n += c.fn == "spawn";
    return n;
  }
  Json state(std::uint8_t id = 5) { return run("custom_state", {{"id", id}}).value; }
  // n instances of page 5, adopted as the launch commands would.
  std::vector<Hwnd> instances(int n, bool close = true) {
    std::vector<Hwnd> out;
    for (int i = 0; i < n; ++i) {
      out.push_back(desktop.open({.title = "Viewer " + std::to_string(i),
                                  .style = win::ws::visible,
                                  .pid = processes.add("viewer.exe", 4),
                                  .closes_on_request = close}));
    }
    // Replaces the whole table, so lists of other pages are lost. With n = 0 page 5 still gets an
    // entry, holding an empty list. Otherwise the last window takes the key "custom-5", as the
    // latest launch would.
    auto ws = shell.state.current();
    ws->custom_instances.set({{5, {out}}});
    if (!out.empty()) manage(out.back(), SlotKind::custom, "custom-5", 5);
    return out;
  }
};

TEST(LaunchCustomPage, StartsOnceThenReturnsTheSameWindow) {
  Custom c;
  const Result first = c.run("launch_custom_page", {{"id", 5}});
  ASSERT_TRUE(first.ok) << first.error;
  // The two spaces in "-a  -b" separate the arguments without producing an empty one between them.
  EXPECT_EQ(c.processes.calls().front(),
            (sim::ProcessCall{"spawn", R"(C:\Tools\viewer.exe)", {"-a", "-b"}, 0}));
  EXPECT_EQ(c.run("launch_custom_page", {{"id", 5}}).value, first.value);
  EXPECT_EQ(c.spawns(), 1u);
  const Hwnd h = first.value.get<Hwnd>();
  EXPECT_EQ(c.state(), Json::parse(R"({"list":[)" + std::to_string(h) + R"(],"active":0})"));
  const auto managed = c.shell.state.current()->windows.get();
  EXPECT_EQ(managed.at("custom-5"), (ManagedWindow{"custom-5", h, SlotKind::custom, 5, 0}));
  EXPECT_TRUE(c.desktop.window(h).style & win::ws::overlapped_window) << "custom windows keep their frame";
  EXPECT_TRUE(c.host.events().empty());

  // launch_custom_new starts another one, which becomes active and takes the managed key.
  const Result second = c.run("launch_custom_new", {{"id", 5}});
  ASSERT_TRUE(second.ok) << second.error;
  EXPECT_NE(second.value, first.value);
  EXPECT_EQ(c.spawns(), 2u);
  // The new window is appended at index 1 and becomes active, while the first stays in the list at
  // 0.
  EXPECT_EQ(c.state()["active"], 1);
  EXPECT_EQ(c.shell.state.current()->windows.get().at("custom-5").window, second.value.get<Hwnd>());
}

TEST(LaunchCustomPage, TakesAnOpenWindowOfTheProgramInsteadOfStarting) {
  Custom c;
  // The program name matches whatever its case: VIEWER.EXE is taken for viewer.exe.
  const Hwnd open = c.app("already open", "VIEWER.EXE");
  EXPECT_EQ(c.run("launch_custom_page", {{"id", 5}}).value, open);
  const Hwnd other = c.app("another", "viewer.exe");
  // The first window is already in the list, so asking for a new one takes the other open window
  // rather than the same one again.
  EXPECT_EQ(c.run("launch_custom_new", {{"id", 5}}).value, other);
  EXPECT_EQ(c.spawns(), 0u);
  EXPECT_EQ(c.state()["list"], Json::array({open, other}));
}

TEST(LaunchCustomPage, PassesOverAGoneFirstInstance) {
  Custom c;
  const auto hs = c.instances(2);
  c.desktop.destroy(hs[0]);
  EXPECT_EQ(c.run("launch_custom_page", {{"id", 5}}).value, hs[1]);
  EXPECT_EQ(c.spawns(), 0u);
}

TEST(LaunchCustomPage, Errors) {
  Custom c;
  for (const char* cmd : {"launch_custom_page", "launch_custom_new"})
    EXPECT_EQ(c.run(cmd, {{"id", 9}}).error, "no custom page 9");
  EXPECT_EQ(c.run("launch_custom_new", {{"id", 6}}).error,
            R"(failed to launch C:\Tools\gone.exe: The system cannot find the file specified. (os error 2))");
  const auto before = c.clock.now();
  // The program starts but no window follows, so the launch gives up after at least 20 seconds on
  // the simulated clock, and the page's list stays empty.
  EXPECT_EQ(c.run("launch_custom_page", {{"id", 7}}).error, R"(timed out waiting for ["silent.exe"] window)");
  EXPECT_GE(c.clock.now() - before, 20s);
  EXPECT_EQ(c.state(7), Json::parse(R"({"list":[],"active":0})"));
}

TEST(CycleCustom, WrapsAroundAndPrunesGoneWindows) {
  struct Case {
    int instances;
    std::size_t active;
    int destroyed;  // index of a window closed before the cycle, or -1
    // No value means that the page's entry is expected to be gone and that no event is sent.
    std::optional<std::size_t> active_after;
  };
  // The next index is the active one plus one, modulo the length: with three windows 2 goes to 0
  // and 0 to 1. A single window stays at 0, yet the event is still sent.
  const Case cases[] = {
      {3, 2, -1, 0},
      {3, 0, -1, 1},
      {1, 0, -1, 0},
      {0, 0, -1, std::nullopt},
      {3, 2, 2, 0},  // the active one went: clamped to 1, then the cycle wraps
      {1, 0, 0, std::nullopt},
  };
  for (const Case& k : cases) {
    Custom c;
    const auto hs = c.instances(k.instances);
    // Sets the index straight in the table, so that no earlier command adds an event to the ones
    // compared below.
    c.shell.state.current()->custom_instances.lock()->at(5).active = k.active;
    if (k.destroyed >= 0) c.desktop.destroy(hs[k.destroyed]);
    EXPECT_TRUE(c.run("cycle_custom", {{"id", 5}}).ok);
    const auto lists = c.shell.state.current()->custom_instances.get();
    if (k.active_after) {
      EXPECT_EQ(lists.at(5).active, *k.active_after);
      EXPECT_EQ(c.host.events(), (Events{{"custom-active-changed", 5}}));
    } else {
      EXPECT_EQ(lists.count(5), 0u);
      EXPECT_TRUE(c.host.events().empty());
    }
  }
}

// With two windows the valid indexes are 0 and 1. Index 2, or a page without a list such as 8, is
// answered with ok but changes nothing and sends no event.
TEST(SetCustomActive, OnlyInsideTheList) {
  Custom c;
  c.instances(2);
  EXPECT_TRUE(c.run("set_custom_active", {{"id", 5}, {"index", 2}}).ok);
  EXPECT_TRUE(c.run("set_custom_active", {{"id", 8}, {"index", 0}}).ok);
  EXPECT_TRUE(c.host.events().empty());
  EXPECT_TRUE(c.run("set_custom_active", {{"id", 5}, {"index", 1}}).ok);
  EXPECT_EQ(c.state()["active"], 1);
  EXPECT_EQ(c.host.events(), (Events{{"custom-active-changed", 5}}));
}

TEST(CloseCustom, DropsAClosedWindowAndKeepsOneThatStays) {
  Custom c;
  const auto hs = c.instances(2);
  c.shell.state.current()->custom_instances.lock()->at(5).active = 1;
  // Added after instances(), so the list is hs[0], hs[1], stubborn, while "custom-5" still names
  // hs[1].
  const Hwnd stubborn =
      c.desktop.open({.title = "Save?", .style = win::ws::visible, .closes_on_request = false});
  c.shell.state.current()->custom_instances.lock()->at(5).items.push_back(stubborn);

  const auto before = c.clock.now();
  EXPECT_TRUE(c.run("close_custom", {{"id", 5}, {"index", 1}}).ok);
  EXPECT_EQ(c.clock.now() - before, 500ms);
  EXPECT_EQ(c.state()["list"], Json::array({hs[0], stubborn}));
  // The active index stays 1 and now means the stubborn window, which moved down from 2 when hs[1]
  // left.
  EXPECT_EQ(c.state()["active"], 1);
  EXPECT_EQ(c.shell.state.current()->windows.get().count("custom-5"), 0u) << "its managed entry went with it";

  // Index 1 is now the window that ignores the request, so the command succeeds and the list is
  // unchanged.
  EXPECT_TRUE(c.run("close_custom", {{"id", 5}, {"index", 1}}).ok);
  EXPECT_EQ(c.state()["list"], Json::array({hs[0], stubborn}));
  EXPECT_TRUE(c.run("close_custom", {{"id", 5}, {"index", 9}}).ok);
  // Three closes give three events, even though the second closed nothing and index 9 is outside
  // the list. This differs from set_custom_active, which stays silent there.
  EXPECT_EQ(
      c.host.events(),
      (Events{{"custom-active-changed", 5}, {"custom-active-changed", 5}, {"custom-active-changed", 5}}));
  EXPECT_TRUE(c.run("close_custom", {{"id", 5}, {"index", 0}}).ok);
  EXPECT_EQ(c.state()["list"], Json::array({stubborn}));
  // One window is left, so the active index drops from 1 to 0 to remain inside the list.
  EXPECT_EQ(c.state()["active"], 0);
}

}  // namespace
}  // namespace lumenor
