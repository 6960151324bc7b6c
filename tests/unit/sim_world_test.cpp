#include "platform/sim/sim_world.h"

#include <gtest/gtest.h>

#include "support/fake_host.h"
#include "support/temp_dir.h"

namespace lumenor {
namespace {

using namespace win;
using namespace std::chrono_literals;

// A window knows only its pid, so the image names are first collected by pid from the process
// snapshot. The result keeps the order of enum_windows, with the newest window first.
std::vector<sim::SimWindow> windows_of(test::SimWorld& w, const std::string& image) {
  std::map<Pid, std::string> images;
  for (const auto& p : w.processes.snapshot()) images[p.pid] = p.image;
  std::vector<sim::SimWindow> out;
  for (Hwnd h : w.desktop.enum_windows())
    if (images[w.desktop.window(h).pid] == image) out.push_back(w.desktop.window(h));
  return out;
}

TEST(SimCallLogs, KeepTheMostRecentCallsAndNoMore) {
  test::SimWorld w;
  const Hwnd h = w.desktop.open({.title = "x", .pid = 4});
  constexpr int calls = 100'000;  // a day of status polls
  // The counter goes into the arguments of both calls, so each logged call can be told apart. The
  // oldest one kept must then carry the total minus the number kept: with 1,000 kept it would be
  // 99000.
  for (int i = 0; i < calls; ++i) {
    (void)w.processes.capture("powershell.exe", {std::to_string(i)}, 0, std::chrono::milliseconds(5000));
    w.desktop.show_window(h, i);
  }
  const auto processes = w.processes.calls();
  ASSERT_EQ(processes.size(), sim::CallLog<sim::ProcessCall>::kept);
  EXPECT_EQ(
      processes.back(),
      (sim::ProcessCall{
          "capture", "powershell.exe", {std::to_string(calls - 1)}, 0, std::chrono::milliseconds(5000)}));
  EXPECT_EQ(processes.front().args, std::vector<std::string>{std::to_string(calls - processes.size())});
  const auto desktop = w.desktop.calls();
  ASSERT_EQ(desktop.size(), sim::CallLog<sim::SimCall>::kept);
  EXPECT_EQ(desktop.back(), (sim::SimCall{"ShowWindow", h, {calls - 1}}));
}

TEST(SimWorldFile, ScriptsFilesEnvironmentAndRunningPrograms) {
  test::SimWorld w;
  ASSERT_FALSE(w.load_world(R"({
    "files": ["C:\\Program Files\\Microsoft VS Code\\Code.exe", "C:\\Empty\\"],
    "env": {"LOCALAPPDATA": "C:\\Users\\me\\AppData\\Local"},
    "running": [{"image": "WeChat.exe", "windows": [
        {"title": "WeChat", "x": 10, "y": 20, "width": 300, "height": 400},
        {"title": "hidden", "visible": false}, {"title": "min", "minimized": true},
        {"title": "later", "after_ms": 1500}]}]})"));
  EXPECT_TRUE(w.files.exists(R"(c:/program files/MICROSOFT VS CODE/code.exe)"));
  EXPECT_EQ(w.files.list(R"(C:\Program Files)"), (std::vector<DirEntry>{{"Microsoft VS Code", true}}));
  EXPECT_EQ(w.files.list(R"(C:\Empty)"), std::vector<DirEntry>{});
  EXPECT_EQ(w.files.list(R"(C:\Nowhere)"), std::nullopt);
  EXPECT_EQ(w.environment.variable("localappdata"), R"(C:\Users\me\AppData\Local)");
  EXPECT_EQ(w.environment.variable("USERPROFILE"), std::nullopt);

  auto wechat = windows_of(w, "WeChat.exe");
  ASSERT_EQ(wechat.size(), 3u);
  EXPECT_EQ(wechat[2].title, "WeChat");
  EXPECT_EQ(std::tie(wechat[2].x, wechat[2].y, wechat[2].width, wechat[2].height),
            std::make_tuple(10, 20, 300, 400));
  EXPECT_FALSE(wechat[1].style & win::ws::visible);
  EXPECT_TRUE(wechat[0].style & win::ws::minimize);
  w.clock.advance(1499ms);
  EXPECT_EQ(windows_of(w, "WeChat.exe").size(), 3u);
  w.clock.advance(1ms);
  EXPECT_EQ(windows_of(w, "WeChat.exe").front().title, "later");
}

TEST(SimWorldFile, ProgramsOpenTheirWindowsWhenStarted) {
  test::SimWorld w;
  ASSERT_FALSE(w.load_world(R"({
    "files": ["C:\\Apps\\launcher.exe", "C:\\Apps\\Stubborn.exe"],
    "programs": {
      "launcher.exe": {"windows": [{"title": "Main", "after_ms": 200, "image": "app.exe"},
                                   {"title": "Second", "after_ms": 5000, "image": "app.exe"}]},
      "stubborn.exe": {"windows": [{"title": "Save changes?", "ignores_close": true}]}}})"));
  // The path is not among the scripted files, so the start fails with the text and code Windows
  // gives for a missing file.
  EXPECT_EQ(w.processes.spawn(R"(C:\Apps\missing.exe)", {}, 0).error(),
            (Error{"The system cannot find the file specified. (os error 2)", 2}));
  const Pid launcher = *w.processes.spawn(R"(C:\Apps\launcher.exe)", {}, 0);
  EXPECT_TRUE(windows_of(w, "app.exe").empty());
  w.clock.advance(200ms);
  auto app = windows_of(w, "app.exe");
  ASSERT_EQ(app.size(), 1u);
  EXPECT_EQ(app[0].title, "Main");
  // The window's image differs from the program that was started, so it belongs to a separate
  // process whose parent must be the launcher.
  for (const auto& p : w.processes.snapshot())
    if (p.pid == app[0].pid) {
      EXPECT_EQ(p.parent, launcher);
    }
  // The clock now stands 5200 ms after the start, past the 5000 of the second window.
  w.clock.advance(5s);
  app = windows_of(w, "app.exe");
  ASSERT_EQ(app.size(), 2u);
  EXPECT_EQ(app[0].pid, app[1].pid) << "one child process for both";

  ASSERT_TRUE(w.processes.spawn(R"(C:\Apps\Stubborn.exe)", {}, 0));
  // The window opened last is at the front. It ignores the request to close, so it must still
  // exist afterwards.
  const Hwnd stubborn = w.desktop.enum_windows().front();
  w.desktop.post_close(stubborn);
  EXPECT_TRUE(w.desktop.is_window(stubborn));
}

TEST(SimWorldFile, RefusesWhatItDoesNotKnow) {
  // A misspelt key such as "file" for "files" is an error and is not skipped. The messages give
  // the full path with list positions counted from 0, as in running[0].windows[0].
  const std::pair<const char*, const char*> cases[] = {
      {R"([])", "the world: expected an object"},
      {R"({"file": []})", "unknown section file"},
      {R"({"files": "C:\\a"})", "files: expected an array"},
      {R"({"files": [1]})", "files[0]: expected a string"},
      {R"({"env": {"A": 1}})", "env.A: expected a string"},
      {R"({"programs": {"a.exe": {"window": []}}})", "programs.a.exe: unknown key window"},
      {R"({"running": [{"windows": []}]})", "running[0].image: expected a string"},
      {R"({"running": [{"image": "a", "windows": [{"title": "t", "after": 3}]}]})",
       "running[0].windows[0]: unknown key after"},
      {R"({"running": [{"image": "a", "windows": [{"title": "t", "after_ms": "3"}]}]})",
       "running[0].windows[0].after_ms: wrong type"},
  };
  for (const auto& [json, error] : cases) {
    test::SimWorld w;
    EXPECT_EQ(w.load_world(json), error) << json;
  }
}

TEST(SimWorldFile, ReadsAFile) {
  test::TempDir dir;
  test::SimWorld w;
  // The last member receives work to run after a delay. Dropping it does no harm here, because
  // none of the files loaded below has a delayed window.
  sim::WorldSeams seams{w.desktop, w.processes, w.files, w.environment,
                        [](std::chrono::milliseconds, std::function<void()>) {}};
  // A missing file and one that is not JSON get different messages, both with the path. The same
  // seams then load a good file, so a failed load does not stand in the way of a later one.
  EXPECT_EQ(sim::load_world_file((dir.path / "none.json").string(), seams).error().message,
            "cannot read " + (dir.path / "none.json").string());
  test::write_text(dir.path / "bad.json", "{");
  EXPECT_EQ(sim::load_world_file((dir.path / "bad.json").string(), seams).error().message,
            (dir.path / "bad.json").string() + ": not valid JSON");
  test::write_text(dir.path / "w.json", R"({"env": {"USERPROFILE": "C:\\Users\\me"}})");
  EXPECT_TRUE(sim::load_world_file((dir.path / "w.json").string(), seams).ok());
  EXPECT_EQ(w.environment.variable("USERPROFILE"), R"(C:\Users\me)");
}

}  // namespace
}  // namespace lumenor
