// The hosted programs on the real seam: copies of the helper installed where the editor and
// the chat clients live, started, found and taken over by the real commands and the sweep.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "app/command_table.h"
#include "apps/sweep.h"
#include "platform/win32/utf16.h"
#include "window_manager/layout.h"
#include "wine_support.h"

#include <windows.h>

namespace lumenor::wine {
namespace {

using namespace win;
namespace fs = std::filesystem;

std::string local_app_data() { return *ProcessEnvironment().variable("LOCALAPPDATA"); }

// Where each copy goes; the folders are removed again after the group.
struct Copy {
  std::string folder;  // removed with everything in it
  std::string path;
};

std::vector<Copy> copies() {
  return {
      {local_app_data() + "\\Programs\\Microsoft VS Code",
       local_app_data() + "\\Programs\\Microsoft VS Code\\Code.exe"},
      // Four folders below the root: found.
      {"C:\\Program Files\\Tencent", "C:\\Program Files\\Tencent\\QQ\\Bin\\x64\\Release\\QQ.exe"},
      // Five below: past the search's depth.
      {"C:\\Program Files (x86)\\Tencent", "C:\\Program Files (x86)\\Tencent\\1\\2\\3\\4\\5\\Weixin.exe"},
      {"C:\\Program Files\\WXWork", "C:\\Program Files\\WXWork\\WXWork.exe"},
      // Not where the search looks: a running chat client and a custom page's program.
      {"C:\\LumenorTools", "C:\\LumenorTools\\WeChat.exe"},
      {"C:\\LumenorTools", "C:\\LumenorTools\\Notes.exe"},
  };
}

const std::string kCustomProgram = "C:\\LumenorTools\\Notes.exe";
const std::string kRunningChat = "C:\\LumenorTools\\WeChat.exe";

class Apps : public WineTest {
 protected:
  static void SetUpTestSuite() {
    for (const Copy& c : copies()) {
      const fs::path to(win32::widen(c.path));
      fs::create_directories(to.parent_path());
      fs::copy_file(win32::widen(helper_path()), to, fs::copy_options::overwrite_existing);
    }
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    for (const Copy& c : copies()) fs::remove_all(win32::widen(c.folder), ignored);
  }
  // The copies the shell started are its children, not the tests': they are ended too.
  void TearDown() override {
    for (const ProcessEntry& p : w.processes.snapshot())
      for (const Copy& c : copies())
        if (fs::path(win32::widen(c.path)).filename() == fs::path(win32::widen(p.image))) track(p.pid);
    WineTest::TearDown();
  }

  Result run(const char* command, const Json& args = Json::object()) {
    return dispatch(w.shell, command, args);
  }
  void report_slots() {
    ASSERT_TRUE(run("report_slot_rects",
                    {{"rects", Json::parse(R"([{"id":"ide","rect":{"x":0,"y":48,"w":1920,"h":1032},
                                                 "kind":"ide","page":2},
                                                {"id":"wechat","rect":{"x":0,"y":48,"w":960,"h":1032},
                                                 "kind":"we_chat","page":3},
                                                {"id":"qq","rect":{"x":960,"y":48,"w":960,"h":1032},
                                                 "kind":"qq","page":3}])")}})
                    .ok);
  }
  void page(Page p) { w.shell.state.current()->current_page.set(p); }
  std::map<std::string, Hwnd> managed() {
    std::map<std::string, Hwnd> out;
    for (const ManagedWindow& m : w.shell.state.current()->managed_windows()) out[m.slot_key] = m.window;
    return out;
  }
  // A copy started by the test itself, as a program that already runs.
  Hwnd start_copy(const std::string& path, const std::string& title) {
    const SpawnResult r = w.processes.spawn(path, {"window", title}, 0);
    track(*r);
    const auto h = find_window(title);
    if (!h) throw std::runtime_error("no window " + title);
    return *h;
  }
  std::uint8_t add_custom_page(const std::string& args) {
    const Result r = run("add_custom_page", {{"name", "Notes"}, {"exe", kCustomProgram}, {"args", args}});
    return r.value.at("id").get<std::uint8_t>();
  }
};

TEST_F(Apps, DetectionFindsWhatIsInstalledWithinFourFolders) {
  const Result r = run("detect_apps");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, Json({{"vscode", true}, {"wechat", false}, {"qq", true}, {"wecom", true}}));
}

TEST_F(Apps, NewEditorInstanceIsFramelessOnItsSlotAndGoesWithItsWindow) {
  report_slots();
  page(page::ide);
  const Result r = run("ide_new", {{"folder", "D:\\work\\proj"}});
  ASSERT_TRUE(r.ok) << r.error;
  const Hwnd h = r.value.get<Hwnd>();
  EXPECT_EQ(w.windows.window_text(h), "Code D:\\work\\proj");
  EXPECT_EQ(run("ide_list").value.at("list").at(0).at("title"), "proj");
  w.host.run_main();
  sync(h);
  EXPECT_EQ(window_rect(h), (Rect{0, 48, 1920, 1080}));
  EXPECT_EQ(style(h) & (WS_CAPTION | WS_THICKFRAME), 0u);
  EXPECT_TRUE(w.windows.is_window_visible(h));
  EXPECT_EQ(w.host.events(), (std::vector<test::Event>{{"ide-active-changed", 0}}));

  w.host.clear_events();
  w.windows.post_close(h);
  ASSERT_TRUE(wait_gone(h));
  wm::sweep_once(w.shell);
  EXPECT_TRUE(run("ide_list").value.at("list").empty());
  EXPECT_EQ(w.host.events(), (std::vector<test::Event>{{"ide-active-changed", nullptr}}));
}

TEST_F(Apps, RunningChatWindowsAreAdoptedUnderNumberedKeys) {
  const Hwnd a = start_copy(kRunningChat, "Chat A"), b = start_copy(kRunningChat, "Chat B");
  const Result r = run("im_launch", {{"kind", "wechat"}});
  ASSERT_TRUE(r.ok) << r.error;
  const auto adopted = managed();
  ASSERT_EQ(adopted.size(), 2u);
  EXPECT_EQ(std::set<Hwnd>({adopted.at("wechat-0"), adopted.at("wechat-1")}), std::set<Hwnd>({a, b}));
  EXPECT_EQ(r.value.get<Hwnd>(), adopted.at("wechat-0"));
  for (Hwnd h : {a, b}) {
    sync(h);
    EXPECT_TRUE(ex_style(h) & WS_EX_TOOLWINDOW);
    EXPECT_EQ(style(h) & WS_CAPTION, 0u);
  }
}

// The client is not running: im_launch starts the installed copy and waits for its window;
// the window it opens later is taken over by the sweep, in the split view only.
TEST_F(Apps, ALaterWindowOfALaunchedClientIsTakenOverInTheSplitView) {
  const Result r = run("im_launch", {{"kind", "qq"}});
  ASSERT_TRUE(r.ok) << r.error;
  const Hwnd first = r.value.get<Hwnd>();
  EXPECT_EQ(w.windows.window_text(first), "QQ");
  EXPECT_EQ(managed(), (std::map<std::string, Hwnd>{{"qq-0", first}}));

  PostMessageW(reinterpret_cast<HWND>(first), WM_APP, 0, 0);
  const auto second = find_window("QQ 2");
  ASSERT_TRUE(second);
  page(page::im);
  run("im_toggle");  // the full view: a split-view client's windows are left alone
  wm::sweep_once(w.shell);
  EXPECT_EQ(managed().size(), 1u);
  run("im_toggle");
  wm::sweep_once(w.shell);
  EXPECT_EQ(managed(), (std::map<std::string, Hwnd>{{"qq-0", first}, {"qq-1", *second}}));
  sync(*second);
  EXPECT_TRUE(ex_style(*second) & WS_EX_TOOLWINDOW);
}

// A hosted window the user minimised comes back while its page is shown and stays out of
// sight on any other page.
TEST_F(Apps, TheSweepRestoresAMinimisedWindowOnItsPageAndParksItElsewhere) {
  const Hwnd ide = helper_window("Minimised IDE"), chat = helper_window("Minimised chat");
  auto ws = w.shell.state.current();
  ws->ide_instances.set({{{"i", std::nullopt, ide, 0}}});
  ws->windows.lock()->insert_or_assign("wechat-0", ManagedWindow{"wechat-0", chat, SlotKind::we_chat, 3, 0});
  struct Case {
    Hwnd window;
    Page home;
  };
  for (const Case& c : {Case{ide, page::ide}, Case{chat, page::im}}) {
    SCOPED_TRACE(w.windows.window_text(c.window));
    w.windows.show_window(c.window, SW_MINIMIZE);
    sync(c.window);
    ASSERT_TRUE(w.windows.is_iconic(c.window));
    page(c.home);
    wm::sweep_once(w.shell);
    sync(c.window);
    EXPECT_FALSE(w.windows.is_iconic(c.window));
    EXPECT_TRUE(w.windows.is_window_visible(c.window));

    page(page::dashboard);
    wm::sweep_once(w.shell);
    sync(c.window);
    EXPECT_EQ(window_rect(c.window).left, -32000);
    w.windows.show_window(c.window, SW_MINIMIZE);
    sync(c.window);
    wm::sweep_once(w.shell);
    sync(c.window);
    EXPECT_TRUE(w.windows.is_iconic(c.window)) << "restored on another page";
  }
}

TEST_F(Apps, ACustomPageLaunchedTwiceKeepsItsOneWindow) {
  const std::uint8_t id = add_custom_page("window Notes");
  const Result first = run("launch_custom_page", {{"id", id}});
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(w.windows.window_text(first.value.get<Hwnd>()), "Notes");
  const Result second = run("launch_custom_page", {{"id", id}});
  ASSERT_TRUE(second.ok) << second.error;
  EXPECT_EQ(second.value, first.value);
  EXPECT_EQ(run("custom_state", {{"id", id}}).value,
            Json({{"list", Json::array({first.value})}, {"active", 0}}));
}

// Closing asks the program; one that refuses (to ask about saving, say) keeps its instance.
TEST_F(Apps, CloseCustomKeepsAWindowThatIgnoresTheRequest) {
  struct Case {
    const char* args;
    bool listed;
  };
  for (const Case& c : {Case{"window Stubborn --ignore-close", true}, Case{"window Willing", false}}) {
    SCOPED_TRACE(c.args);
    const std::uint8_t id = add_custom_page(c.args);
    const Result launched = run("launch_custom_new", {{"id", id}});
    ASSERT_TRUE(launched.ok) << launched.error;
    ASSERT_TRUE(run("close_custom", {{"id", id}, {"index", 0}}).ok);
    const Json expected = c.listed ? Json::array({launched.value}) : Json::array();
    EXPECT_EQ(run("custom_state", {{"id", id}}).value.at("list"), expected);
    EXPECT_EQ(w.windows.is_window(launched.value.get<Hwnd>()), c.listed);
  }
}

}  // namespace
}  // namespace lumenor::wine
