// Launches whose wait for a window outlives a change of the state they started from.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/command_table.h"
#include "support/fake_host.h"
#include "window_manager/workspaces.h"

namespace lumenor {
namespace {

using namespace win;
using namespace std::chrono_literals;

// The editor, QQ, the viewer of custom page 5 and a desktop program are installed; each start
// opens one window after 600 ms. Workspace 1 exists beside the current workspace 0.
struct Launches : test::SimWorld {
  Launches() {
    shell.state.custom_pages.set({{5, "Viewer", R"(C:\Tools\viewer.exe)", ""}});
    const auto error = load_world(R"({
        "files": ["C:\\Program Files\\Microsoft VS Code\\Code.exe", "C:\\Program Files\\Tencent\\QQ.exe",
                  "C:\\Tools\\viewer.exe", "C:\\Tools\\notes.exe"],
        "programs": {"Code.exe": {"windows": [{"title": "Visual Studio Code", "after_ms": 600}]},
                     "QQ.exe": {"windows": [{"title": "QQ", "after_ms": 600}]},
                     "viewer.exe": {"windows": [{"title": "Viewer", "after_ms": 600}]},
                     "notes.exe": {"windows": [{"title": "Notes", "after_ms": 600}]}}})");
    EXPECT_FALSE(error) << *error;
    add_workspace(1, "two");
  }
  Result run(const char* cmd, const Json& args = Json::object()) { return dispatch(shell, cmd, args); }
  // The live workspaces that hold h (a custom page's window is held as an instance and as the
  // page's managed window: once).
  std::vector<std::uint8_t> holders(Hwnd h) {
    std::vector<std::uint8_t> out;
    for (const WorkspaceRef& ws : shell.state.snapshot()) {
      const auto held = ws->held_windows();
      if (std::any_of(held.begin(), held.end(), [h](const auto& entry) { return entry.first == h; }))
        out.push_back(ws->id);
    }
    return out;
  }
  Hwnd window_titled(const std::string& title) {
    for (Hwnd h : desktop.enum_windows())
      if (desktop.window(h).title == title) return h;
    return 0;
  }
};

struct Launcher {
  const char* cmd;
  Json args;
  const char* title;
};

const Launcher kLaunchers[] = {
    {"ide_new", {{"folder", nullptr}}, "Visual Studio Code"},
    {"im_launch", {{"kind", "qq"}}, "QQ"},
    {"launch_custom_new", {{"id", 5}}, "Viewer"},
    {"launch_app", {{"target", R"(C:\Tools\notes.exe)"}, {"args", ""}}, "Notes"},
};

TEST(LaunchWait, TheTargetIsTheWorkspaceCurrentAtTheStart) {
  for (const Launcher& l : kLaunchers) {
    Launches w;
    w.clock.after(100ms, [&w] { ASSERT_TRUE(w.run("workspace_switch", {{"id", 1}}).ok); });
    const Result r = w.run(l.cmd, l.args);
    ASSERT_TRUE(r.ok) << l.cmd << ": " << r.error;
    EXPECT_EQ(w.shell.state.current_workspace.get(), 1) << l.cmd;
    EXPECT_EQ(w.holders(w.window_titled(l.title)), std::vector<std::uint8_t>{0}) << l.cmd;
  }
}

TEST(LaunchWait, AWindowForAWorkspaceClosedMeanwhileIsGivenBack) {
  for (const Launcher& l : kLaunchers) {
    Launches w;
    w.clock.after(100ms, [&w] {
      ASSERT_TRUE(w.run("workspace_switch", {{"id", 1}}).ok);
      ASSERT_TRUE(w.run("workspace_close", {{"id", 0}, {"release", true}}).ok);
    });
    EXPECT_EQ(w.run(l.cmd, l.args).error, wm::kClosedDuringWait) << l.cmd;
    const Hwnd h = w.window_titled(l.title);
    ASSERT_NE(h, 0u) << l.cmd;
    EXPECT_TRUE(w.holders(h).empty()) << l.cmd;
    const sim::SimWindow window = w.desktop.window(h);
    EXPECT_TRUE(window.style & win::ws::visible) << l.cmd;
    EXPECT_EQ(window.style & win::ws::caption, win::ws::caption) << l.cmd;
    EXPECT_FALSE(window.ex_style & win::ws_ex::tool_window) << l.cmd;
    EXPECT_FALSE(w.parked(h)) << l.cmd;
  }
}

// A second launch of the page, started during the first one's wait, sees the first one's
// window appear first and takes it: the first launch must wait for its own.
TEST(LaunchWait, TwoLaunchesOfACustomPageTakeTwoWindows) {
  Launches w;
  Result second;
  w.clock.after(300ms, [&] { second = w.run("launch_custom_new", {{"id", 5}}); });
  const Result first = w.run("launch_custom_new", {{"id", 5}});
  ASSERT_TRUE(first.ok) << first.error;
  ASSERT_TRUE(second.ok) << second.error;
  EXPECT_NE(first.value, second.value);
  const auto lists = w.shell.state.current()->custom_instances.get();
  ASSERT_EQ(lists.count(5), 1u);
  EXPECT_EQ(lists.at(5).items, (std::vector<Hwnd>{second.value.get<Hwnd>(), first.value.get<Hwnd>()}));
}

TEST(LaunchWait, ARemovedPagesLaunchDoesNotBringItBack) {
  struct Case {
    const char* name;
    bool added_again;  // under the same id, which the next page takes
  };
  for (const Case c : {Case{"removed", false}, Case{"removed and added again", true}}) {
    Launches w;
    w.clock.after(100ms, [&] {
      ASSERT_TRUE(w.run("remove_custom_page", {{"id", 5}}).ok);
      if (!c.added_again) return;
      const Result added =
          w.run("add_custom_page", {{"name", "Viewer"}, {"exe", R"(C:\Tools\viewer.exe)"}, {"args", ""}});
      EXPECT_EQ(added.value["id"], 5);
    });
    EXPECT_EQ(w.run("launch_custom_new", {{"id", 5}}).error, "no custom page 5") << c.name;
    const WorkspaceRef ws = w.shell.state.current();
    EXPECT_TRUE(ws->custom_instances.get().empty()) << c.name;
    EXPECT_TRUE(ws->windows.get().empty()) << c.name;
    EXPECT_TRUE(w.desktop.window(w.window_titled("Viewer")).style & win::ws::visible) << c.name;
  }
}

}  // namespace
}  // namespace lumenor
