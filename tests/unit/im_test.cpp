#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/command_table.h"
#include "apps/im.h"
#include "apps/install_search.h"
#include "support/fake_host.h"
#include "support/wait.h"

namespace lumenor {
namespace {

using namespace win;
using namespace std::chrono_literals;
using Events = std::vector<test::Event>;

struct Im : test::SimWorld {
  Result run(const char* cmd, const Json& args = Json::object()) { return dispatch(shell, cmd, args); }
  std::map<std::string, ManagedWindow> managed() { return shell.state.current()->windows.get(); }
};

// Depth counts folders below the root: Tencent\a\b\c\d\QQ.exe lies in the fourth and is found,
// while one more folder, e, puts it out of reach. The name must match whole, ignoring case, so
// weixin.EXE is a hit, returned in its on-disk spelling, and Weixin.exe.bak is not. Without
// LOCALAPPDATA the roots under it are skipped, as in the last row.
TEST(ExecutableSearch, WalksSixRootsFourLevelsDeepFirstHitWins) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::optional<std::string> local_app_data;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"QQ.exe", {}, std::nullopt, std::nullopt},
      {"QQ.exe", {R"(C:\Program Files\Tencent\QQ.exe)"}, std::nullopt, R"(C:\Program Files\Tencent\QQ.exe)"},
      {"QQ.exe",
       {R"(C:\Program Files\Tencent\a\b\c\d\QQ.exe)"},
       std::nullopt,
       R"(C:\Program Files\Tencent\a\b\c\d\QQ.exe)"},
      {"QQ.exe", {R"(C:\Program Files\Tencent\a\b\c\d\e\QQ.exe)"}, std::nullopt, std::nullopt},
      {"Weixin.exe",
       {R"(C:\Program Files (x86)\Tencent\Weixin\weixin.EXE)"},
       std::nullopt,
       R"(C:\Program Files (x86)\Tencent\Weixin\weixin.EXE)"},
      {"Weixin.exe", {R"(C:\Program Files\Tencent\Weixin.exe.bak)"}, std::nullopt, std::nullopt},
      // The file system's order decides inside a root; a folder is searched when it comes.
      {"QQ.exe",
       {R"(C:\Program Files\Tencent\old\QQ.exe)", R"(C:\Program Files\Tencent\QQ.exe)"},
       std::nullopt,
       R"(C:\Program Files\Tencent\old\QQ.exe)"},
      // Roots in order: the WXWork folder before the user's.
      {"WXWork.exe",
       {R"(C:\Users\me\AppData\Local\Programs\WXWork.exe)", R"(C:\Program Files\WXWork\WXWork.exe)"},
       R"(C:\Users\me\AppData\Local)",
       R"(C:\Program Files\WXWork\WXWork.exe)"},
      {"WXWork.exe",
       {R"(C:\Users\me\AppData\Local\Tencent\WXWork\WXWork.exe)"},
       R"(C:\Users\me\AppData\Local)",
       R"(C:\Users\me\AppData\Local\Tencent\WXWork\WXWork.exe)"},
      {"WXWork.exe", {R"(C:\Users\me\AppData\Local\Tencent\WXWork\WXWork.exe)"}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    Im w;
    for (const auto& f : c.files) w.files.add_file(f);
    if (c.local_app_data) w.environment.set("LOCALAPPDATA", *c.local_app_data);
    EXPECT_EQ(apps::find_executable(w.files, w.environment, c.name), c.found)
        << c.name << " " << c.files.size();
  }
}

TEST(ExecutableSearch, AFolderThatCannotBeListedOnlyNarrowsTheSearch) {
  Im w;
  w.files.add_file(R"(C:\Program Files\Tencent\locked\QQ.exe)");
  w.files.add_file(R"(C:\Program Files (x86)\Tencent\QQ\QQ.exe)");
  // The denied folder lies in an earlier root than the copy that is found, so the search has to
  // pass over the error and go on.
  w.files.deny_listing(R"(C:\Program Files\Tencent\locked)");
  EXPECT_EQ(apps::find_executable(w.files, w.environment, "QQ.exe"),
            R"(C:\Program Files (x86)\Tencent\QQ\QQ.exe)");
}

// The name ranks above the root: Weixin.exe under the user's folder beats WeChat.exe in Program
// Files, though that root is searched earlier. A configured path beats both and is returned even
// though D:\WeChat.exe was never added to files.
TEST(ImLookup, WeChatTriesWeixinInEveryRootBeforeWeChat) {
  Im w;
  w.files.add_file(R"(C:\Program Files\Tencent\WeChat\WeChat.exe)");
  w.files.add_file(R"(C:\Users\me\AppData\Local\Tencent\Weixin\Weixin.exe)");
  w.environment.set("LOCALAPPDATA", R"(C:\Users\me\AppData\Local)");
  EXPECT_EQ(apps::im_executable(w.shell.state.im_paths, w.files, w.environment, *apps::im_kind("wechat")),
            R"(C:\Users\me\AppData\Local\Tencent\Weixin\Weixin.exe)");
  w.run("im_set_paths", {{"paths", {{"wechat", R"(D:\WeChat.exe)"}}}});
  EXPECT_EQ(apps::im_executable(w.shell.state.im_paths, w.files, w.environment, *apps::im_kind("wechat")),
            R"(D:\WeChat.exe)");
}

TEST(ImLaunch, ErrorsBeforeAnythingStarts) {
  Im w;
  // Kinds are matched by exact case, so WeChat is not wechat.
  EXPECT_EQ(w.run("im_launch", {{"kind", "WeChat"}}).error, "unknown im kind: WeChat");
  EXPECT_EQ(w.run("im_launch", {{"kind", "qq"}}).error,
            "qq not running and no path configured (set via im_set_paths)");
  EXPECT_TRUE(w.processes.calls().empty());
  EXPECT_EQ(w.host.run_main(), 0u);
}

TEST(ImLaunch, AdoptsTheRunningClientsWindowsOnce) {
  Im w;
  ASSERT_FALSE(w.load_world(R"({"running": [
      {"image": "WeChat.exe", "windows": [{"title": "WeChat"}, {"title": "Chat with A"}, {"title": " "}]},
      {"image": "QQ.exe", "windows": [{"title": "QQ"}]}]})"));
  const Result first = w.run("im_launch", {{"kind", "wechat"}});
  ASSERT_TRUE(first.ok) << first.error;
  auto managed = w.managed();
  ASSERT_EQ(managed.size(), 2u);
  EXPECT_EQ(managed.at("wechat-0").kind, SlotKind::we_chat);
  EXPECT_EQ(managed.at("wechat-0").page, 3);
  // Enumeration goes from the top of the z-order: the newest window first.
  EXPECT_EQ(w.desktop.window(managed.at("wechat-0").window).title, "Chat with A");
  EXPECT_EQ(w.desktop.window(managed.at("wechat-1").window).title, "WeChat");
  EXPECT_EQ(first.value, managed.at("wechat-0").window);
  for (const auto& [key, m] : managed) {
    EXPECT_EQ(w.desktop.window(m.window).style & win::ws::caption, 0u);
    EXPECT_TRUE(w.desktop.window(m.window).ex_style & win::ws_ex::tool_window);
  }
  EXPECT_EQ(w.host.run_main(), 1u);
  EXPECT_TRUE(w.processes.calls().empty());

  // Everything is managed already: nothing adopted, null, and still a pass.
  EXPECT_EQ(w.run("im_launch", {{"kind", "wechat"}}).value, nullptr);
  EXPECT_EQ(w.managed().size(), 2u);
  EXPECT_EQ(w.host.run_main(), 1u);
  EXPECT_TRUE(w.run("im_launch", {{"kind", "qq"}}).ok);
  EXPECT_EQ(w.managed().at("qq-0").kind, SlotKind::qq);
}

TEST(ImLaunch, StartsTheConfiguredOrInstalledClientAndWaitsForItsWindow) {
  Im w;
  ASSERT_FALSE(w.load_world(R"({
      "files": ["C:\\Program Files\\Tencent\\QQNT\\QQ.exe", "D:\\Apps\\launcher.exe"],
      "programs": {
        "QQ.exe": {"windows": [{"title": "QQ", "after_ms": 3000}]},
        "launcher.exe": {"windows": [{"title": "WeCom", "image": "wecom-main.exe", "after_ms": 1000}]}}})"));
  const Result qq = w.run("im_launch", {{"kind", "qq"}});
  ASSERT_TRUE(qq.ok) << qq.error;
  EXPECT_EQ(w.processes.calls().front(),
            (sim::ProcessCall{"spawn", R"(C:\Program Files\Tencent\QQNT\QQ.exe)", {}, 0}));
  EXPECT_EQ(w.managed().at("qq-0").window, qq.value.get<Hwnd>());
  // The window opens 3 s after the start, so the command must have waited that long.
  EXPECT_GE(w.clock.now(), 3s);

  // A launcher of another name: its child's window is taken.
  w.run("im_set_paths", {{"paths", {{"wecom", R"(D:\Apps\launcher.exe)"}}}});
  const Result wecom = w.run("im_launch", {{"kind", "wecom"}});
  ASSERT_TRUE(wecom.ok) << wecom.error;
  EXPECT_EQ(w.desktop.window(wecom.value.get<Hwnd>()).title, "WeCom");
  EXPECT_EQ(w.managed().at("wecom-0").kind, SlotKind::we_com);
}

TEST(ImLaunch, StartFailureAndTimeout) {
  Im w;
  ASSERT_FALSE(w.load_world(R"({"files": ["C:\\Program Files\\WXWork\\WXWork.exe"]})"));
  // A configured path is tried as it stands, so a missing file surfaces as a start error rather
  // than as the one about no path.
  w.run("im_set_paths", {{"paths", {{"qq", R"(D:\missing\QQ.exe)"}}}});
  EXPECT_EQ(w.run("im_launch", {{"kind", "qq"}}).error,
            "failed to launch qq: The system cannot find the file specified. (os error 2)");
  const auto before = w.clock.now();
  // WXWork.exe is installed but has no scripted windows, so it starts and shows nothing until the
  // wait gives up at 25 s, with a second of slack.
  EXPECT_EQ(w.run("im_launch", {{"kind", "wecom"}}).error, "timed out waiting for wecom window");
  EXPECT_GE(w.clock.now() - before, 25s);
  EXPECT_LT(w.clock.now() - before, 26s);
  EXPECT_TRUE(w.managed().empty());
}

TEST(ImAdoption, NumbersFromTheKindsCountAndSkipsKeysInUse) {
  Im w;
  const Hwnd a = w.app("a", "WeChat.exe"), b = w.app("b", "WeChat.exe"), c = w.app("c", "WeChat.exe");
  w.manage(a, SlotKind::we_chat, "wechat-1", 3);  // wechat-0 went away earlier
  auto ws = w.shell.state.current();
  // The number starts at the count of managed windows of the kind. With one managed, wechat-1 is
  // tried and found in use, so b gets wechat-2; the count is then 2, wechat-2 is in use and c gets
  // wechat-3. The handle a is skipped as already managed, and the repeated b is taken once.
  EXPECT_EQ(apps::adopt_im_windows(w.shell.desktop(), *ws, *apps::im_kind("wechat"), {a, b, c, b}),
            (std::vector<Hwnd>{b, c}));
  const auto managed = w.managed();
  ASSERT_EQ(managed.size(), 3u);
  EXPECT_EQ(managed.at("wechat-1").window, a) << "the window already there keeps its key";
  EXPECT_EQ(managed.at("wechat-2").window, b);
  EXPECT_EQ(managed.at("wechat-3").window, c);
  EXPECT_TRUE(apps::adopt_im_windows(w.shell.desktop(), *ws, *apps::im_kind("wechat"), {a, c}).empty());
}

// The first adoption stalls restyling a hung window; the second, meanwhile, must see it taken.
TEST(ImAdoption, TwoAdoptionsRacingForANewWindowTakeItOnce) {
  Im w;
  const Hwnd h = w.app("WeChat", "WeChat.exe");
  auto ws = w.shell.state.current();
  const apps::ImKind& kind = *apps::im_kind("wechat");
  w.desktop.hang(h, true);  // slow to take the restyle, yet answering
  std::vector<Hwnd> first, second;
  std::thread a([&] { first = apps::adopt_im_windows(w.shell.desktop(), *ws, kind, {h}); });
  const auto blocked = test::wait_until([&] { return w.desktop.blocked_calls() > 0; },
                                        "the first adoption's call on the hung window");
  if (!blocked) {
    w.desktop.resume(h);
    a.join();
  }
  ASSERT_TRUE(blocked);
  std::atomic<bool> second_done{false};
  std::thread b([&] {
    second = apps::adopt_im_windows(w.shell.desktop(), *ws, kind, {h});
    second_done = true;
  });
  // Taken on a stale copy, the second would stall on the same window instead of returning.
  EXPECT_TRUE(test::wait_until([&] { return second_done || w.desktop.blocked_calls() >= 2; },
                               "the second adoption to return or to call the hung window"));
  w.desktop.resume(h);
  a.join();
  b.join();
  EXPECT_EQ(first, std::vector<Hwnd>{h});
  EXPECT_TRUE(second.empty());
  EXPECT_EQ(w.managed().size(), 1u);
}

TEST(ImToggle, FlipsTheViewOfTheCurrentWorkspace) {
  Im w;
  w.run("im_toggle");
  EXPECT_TRUE(w.shell.state.current()->im_view.get());
  w.run("im_toggle");
  EXPECT_FALSE(w.shell.state.current()->im_view.get());
  // The payload names the view now shown: wecom when im_view is true, split when it is false.
  EXPECT_EQ(w.host.events(), (Events{{"im-toggle", "wecom"}, {"im-toggle", "split"}}));
  EXPECT_EQ(w.host.run_main(), 1u) << "requests coalesce into one pass";
}

TEST(ImSetPaths, MergesIntoTheTable) {
  Im w;
  w.run("im_set_paths", {{"paths", {{"qq", "q1"}}}});
  w.run("im_set_paths", {{"paths", {{"wecom", "w"}, {"other", "x"}}}});
  w.run("im_set_paths", {{"paths", {{"qq", "q2"}}}});
  EXPECT_EQ(w.shell.state.im_paths.get(),
            (std::map<std::string, std::string>{{"other", "x"}, {"qq", "q2"}, {"wecom", "w"}}));
  // Searching backwards from position 0 makes rfind a prefix test, so the rest of the message is
  // left open.
  EXPECT_EQ(w.run("im_set_paths", {{"paths", {{"qq", 1}}}}).error.rfind("invalid args `paths`", 0), 0u);
}

TEST(ImSetPaths, RefusesWholeACallThatWouldPassTheNameBound) {
  Im w;
  Json paths = Json::object();
  for (std::size_t i = 0; i < apps::kMaxImPaths; ++i) paths["k" + std::to_string(i)] = "p";
  ASSERT_TRUE(w.run("im_set_paths", {{"paths", paths}}).ok);
  EXPECT_EQ(w.run("im_set_paths", {{"paths", {{"qq", "Q.exe"}, {"k0", "new"}}}}).error,
            "too many IM paths (limit 64): nothing of this call was stored");
  EXPECT_EQ(w.shell.state.im_paths.get().at("k0"), "p");
  EXPECT_TRUE(w.run("im_set_paths", {{"paths", {{"k0", "new"}}}}).ok) << "known names are updated";
  EXPECT_EQ(w.shell.state.im_paths.get().at("k0"), "new");
}

TEST(KillImProcesses, EndsWeChatAndQQButNotWeCom) {
  Im w;
  w.processes.add("QQ.exe", 4);
  w.processes.add("WXWork.exe", 4);
  EXPECT_EQ(w.run("kill_im_processes").value, true);
  EXPECT_EQ(w.processes.calls().back(),
            (sim::ProcessCall{"run",
                              "taskkill",
                              {"/F", "/IM", "Weixin.exe", "/IM", "WeChat.exe", "/IM", "QQ.exe"},
                              win::create_no_window}));
  EXPECT_FALSE(w.processes.running("QQ.exe"));
  EXPECT_TRUE(w.processes.running("WXWork.exe"));
  EXPECT_EQ(w.run("kill_im_processes").value, false);
}

}  // namespace
}  // namespace lumenor
