#include <gtest/gtest.h>

#include "app/command_table.h"
#include "apps/ide.h"
#include "apps/install_search.h"
#include "apps/sweep.h"
#include "support/fake_host.h"

namespace lumenor {
namespace {

using namespace win;
using namespace std::chrono_literals;
using Events = std::vector<test::Event>;

constexpr const char* kEditor = R"(C:\Program Files\Microsoft VS Code\Code.exe)";

struct Ide : test::SimWorld {
  Result run(const char* cmd, const Json& args = Json::object()) { return dispatch(shell, cmd, args); }
  // The editor is installed and opens one window, titled, after `after_ms`.
  void install_editor(int after_ms = 400) {
    const Json world = {
        {"files", {kEditor}},
        {"programs",
         {{"Code.exe", {{"windows", {{{"title", "Visual Studio Code"}, {"after_ms", after_ms}}}}}}}}};
    const auto error = load_world(world.dump());
    ASSERT_FALSE(error) << *error;
  }
  std::vector<sim::ProcessCall> spawns() {
    std::vector<sim::ProcessCall> out;
    for (const auto& c : processes.calls())
      if (c.fn == "spawn") out.push_back(c);
    return out;
  }
  Hwnd instance(const char* title, bool closes = true) {
    const Hwnd h = desktop.open({.title = title,
                                 .style = win::ws::visible,
                                 .ex_style = win::ws_ex::tool_window,
                                 .pid = processes.add("Code.exe", 4),
                                 .closes_on_request = closes});
    auto ws = shell.state.current();
    ws->ide_instances.lock()->items.push_back({title, std::nullopt, h, ws->id});
    return h;
  }
};

// The user's own install under LOCALAPPDATA beats Program Files, which beats the x86 folder. In
// the second row all three exist and the user's path comes back; in the last, a copy elsewhere
// gives null, as no wider search is made.
TEST(CodeEditor, IsLookedForInThreePlacesInOrder) {
  struct Case {
    std::optional<std::string> local_app_data;
    std::vector<std::string> files;
    std::optional<std::string> found;
  };
  const std::string user = R"(C:\Users\me\AppData\Local\Programs\Microsoft VS Code\Code.exe)";
  const std::string x86 = R"(C:\Program Files (x86)\Microsoft VS Code\Code.exe)";
  const Case cases[] = {
      {std::nullopt, {}, std::nullopt},
      {R"(C:\Users\me\AppData\Local)", {user, kEditor, x86}, user},
      {std::nullopt, {user, x86}, x86},  // without LOCALAPPDATA the user install is not seen
      {R"(C:\Users\me\AppData\Local)", {kEditor, x86}, kEditor},
      {R"(C:\Users\me\AppData\Local)", {x86}, x86},
      {std::nullopt, {R"(D:\portable\Code.exe)"}, std::nullopt},
  };
  for (const Case& c : cases) {
    Ide w;
    if (c.local_app_data) w.environment.set("LOCALAPPDATA", *c.local_app_data);
    for (const auto& f : c.files) w.files.add_file(f);
    EXPECT_EQ(apps::locate_code_editor(w.files, w.environment), c.found);
  }
}

// The title is the last real component of the path, with either slash as separator. A trailing
// separator or final dot is dropped, so D:\work\. gives work, while a drive root, a path ending in
// two dots, an empty string and null fall back to VSCode.
TEST(IdeTitle, IsTheFolderNameOrVSCode) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "VSCode"},
      {R"(D:\work\proj)", "proj"},
      {R"(D:\work\proj\)", "proj"},
      {"D:/work/proj", "proj"},
      {R"(D:\)", "VSCode"},
      {"D:", "VSCode"},
      {R"(D:\work\..)", "VSCode"},
      {R"(D:\work\.)", "work"},
      {"项目", "项目"},
      {"", "VSCode"},
  };
  for (const auto& [folder, title] : cases)
    EXPECT_EQ(apps::ide_title(folder), title) << folder.value_or("null");
}

TEST(IdeNew, WithoutTheEditorFailsAndStartsNothing) {
  Ide w;
  EXPECT_EQ(w.run("ide_new", {{"folder", "D:\\work"}}).error, "VSCode (Code.exe) not found");
  EXPECT_TRUE(w.spawns().empty());
  EXPECT_TRUE(w.host.events().empty());
}

TEST(IdeNew, StartsTheEditorOnTheFolderAndTakesItsWindowOver) {
  Ide w;
  w.install_editor();
  w.main_window();
  const Result r = w.run("ide_new", {{"folder", R"(D:\work\proj)"}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(w.spawns(),
            (std::vector<sim::ProcessCall>{{"spawn", kEditor, {"--new-window", R"(D:\work\proj)"}, 0}}));
  const Hwnd h = r.value.get<Hwnd>();
  const auto window = w.desktop.window(h);
  EXPECT_EQ(window.title, "Visual Studio Code");
  EXPECT_EQ(window.style & win::ws::overlapped_window, 0u) << "frame stripped";
  EXPECT_EQ(window.ex_style & (win::ws_ex::tool_window | win::ws_ex::app_window), win::ws_ex::tool_window);
  EXPECT_GE(w.clock.now(), 400ms);
  EXPECT_EQ(w.host.events(), (Events{{"ide-active-changed", 0}}));
  EXPECT_EQ(w.run("ide_list").value,
            Json::parse(R"({"list":[{"hwnd":)" + std::to_string(h) +
                        R"(,"folder":"D:\\work\\proj","title":"proj","workspace":0}],"active":0})"));

  // The pass shows it over the IDE slot.
  w.run("report_slot_rects", {{"rects",
                               {{{"id", "ide"},
                                 {"kind", "ide"},
                                 {"page", 2},
                                 {"rect", {{"x", 60}, {"y", 40}, {"w", 1800}, {"h", 1000}}}}}}});
  w.run("set_current_page", {{"page", 2}});
  w.host.run_main();
  const auto placed = w.desktop.window(h);
  EXPECT_EQ(std::tie(placed.x, placed.y, placed.width, placed.height), std::make_tuple(60, 40, 1800, 1000));

  // A second one, without a folder, becomes active; the first is excluded from the wait.
  w.host.clear_events();
  const Result second = w.run("ide_new", {{"folder", nullptr}});
  ASSERT_TRUE(second.ok) << second.error;
  EXPECT_NE(second.value, r.value);
  EXPECT_EQ(w.spawns().back().args, (std::vector<std::string>{"--new-window"}));
  const Json list = w.run("ide_list").value;
  EXPECT_EQ(list["list"][1]["title"], "VSCode");
  EXPECT_EQ(list["list"][1]["folder"], nullptr);
  EXPECT_EQ(list["active"], 1);
  EXPECT_EQ(w.host.events(), (Events{{"ide-active-changed", 1}}));
}

TEST(IdeNew, FindsAWindowHandedToARunningEditorAndTimesOutWithTheListText) {
  Ide w;
  w.files.add_file(kEditor);
  // The started process exits at once; the running editor opens the window 10 s later.
  const Pid running = w.processes.add("code.EXE", 4);
  w.processes.on_spawn("Code.exe", [&](Pid, const std::vector<std::string>&) {
    w.clock.after(10s, [&w, running] {
      w.desktop.open(
          {.title = "handed over", .style = win::ws::visible | win::ws::overlapped_window, .pid = running});
    });
  });
  const Result r = w.run("ide_new", {{"folder", nullptr}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(w.desktop.window(r.value.get<Hwnd>()).title, "handed over");

  const auto before = w.clock.now();
  w.processes.on_spawn("Code.exe", [](Pid, const std::vector<std::string>&) {});
  const Result late = w.run("ide_new", {{"folder", nullptr}});
  EXPECT_EQ(late.error, R"(timed out waiting for ["Code.exe"] window)");
  EXPECT_GE(w.clock.now() - before, 28s);
  EXPECT_LT(w.clock.now() - before, 29s);
  EXPECT_EQ(w.run("ide_list").value["list"].size(), 1u);
}

TEST(IdeNew, AStartFailureIsReported) {
  Ide w;
  // Found where it was, gone when started.
  w.files.add_file(kEditor);
  // The lookup consults files and succeeds; the start asks this predicate and fails, so the error
  // is the system's and the list stays empty.
  w.processes.require_file([](const std::string&) { return false; });
  EXPECT_EQ(w.run("ide_new", {{"folder", nullptr}}).error,
            "failed to launch VSCode: The system cannot find the file specified. (os error 2)");
  EXPECT_EQ(w.run("ide_list").value, Json::parse(R"({"list":[],"active":0})"));
}

TEST(IdeSetActive, AcceptsOnlyIndexesInTheList) {
  Ide w;
  w.instance("a");
  w.instance("b");
  // With two entries the valid indexes are 0 and 1. Index 2 is still answered with ok, but sends
  // no event and queues no pass.
  EXPECT_TRUE(w.run("ide_set_active", {{"index", 2}}).ok);
  EXPECT_TRUE(w.host.events().empty());
  EXPECT_EQ(w.host.run_main(), 0u);
  EXPECT_TRUE(w.run("ide_set_active", {{"index", 1}}).ok);
  EXPECT_EQ(w.host.events(), (Events{{"ide-active-changed", 1}}));
  EXPECT_EQ(w.shell.state.current()->ide_instances.get().active, 1u);
  EXPECT_EQ(w.host.run_main(), 1u);
}

TEST(NextIdeInstance, StepsForwardAndAsksForANewOneAfterTheLast) {
  struct Case {
    std::size_t instances, active;
    Events events;
    std::size_t active_after;
  };
  const Case cases[] = {
      {0, 0, {{"ide-request-new", nullptr}}, 0},
      {3, 2, {{"ide-request-new", nullptr}}, 2},
      {3, 0, {{"ide-active-changed", 1}}, 1},
      {2, 0, {{"ide-active-changed", 1}}, 1},
  };
  for (const Case& c : cases) {
    Ide w;
    for (std::size_t i = 0; i < c.instances; ++i) w.instance("ide");
    // instance() leaves active alone, so the starting index is set by hand. From 0 of 3 the step
    // goes to 1; from 2 of 3 there is no wrap to the front: the request event goes out and active
    // stays 2.
    w.shell.state.current()->ide_instances.lock()->active = c.active;
    EXPECT_TRUE(w.run("ide_cycle").ok);
    EXPECT_EQ(w.host.events(), c.events);
    EXPECT_EQ(w.shell.state.current()->ide_instances.get().active, c.active_after);
  }
}

TEST(IdeClose, AsksTheWindowAndTheSweepDropsItOnceGone) {
  Ide w;
  const Hwnd kept = w.instance("asks to save", false);
  const Hwnd goes = w.instance("closes");
  // The second window is the shown one. Once the sweep removes it, one entry is left and active
  // has to move from 1 to 0 to stay in range; the one event sent carries null instead of an index.
  w.shell.state.current()->ide_instances.lock()->active = 1;

  EXPECT_TRUE(w.run("ide_close", {{"index", 0}}).ok);
  EXPECT_TRUE(w.run("ide_close", {{"index", 1}}).ok);
  EXPECT_TRUE(w.run("ide_close", {{"index", 7}}).ok);
  EXPECT_EQ(w.run("ide_list").value["list"].size(), 2u) << "listed until the sweep sees it gone";
  wm::sweep_once(w.shell);
  const Json list = w.run("ide_list").value;
  ASSERT_EQ(list["list"].size(), 1u);
  EXPECT_EQ(list["list"][0]["hwnd"], kept);
  EXPECT_EQ(list["active"], 0);
  EXPECT_TRUE(w.desktop.is_window(kept));
  EXPECT_FALSE(w.desktop.is_window(goes));
  EXPECT_EQ(w.host.events(), (Events{{"ide-active-changed", nullptr}}));
}

}  // namespace
}  // namespace lumenor
