// The real program takes back, at its next start, the windows it hosted: after quit_app (which
// gave them back) and after it was killed (its watchdog gave them back). Copies of the helper
// stand in for a desktop application and a custom page's program; the shell is driven over its
// bridge.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/win32/utf16.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/ws_client.h"
#include "wine_support.h"

#include <windows.h>

namespace lumenor::wine {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Each test starts the real shell on a throwaway home directory, hosts two helper windows on
// workspace 2, ends the shell, checks that both windows came back to the user, then starts it
// again. What survives between the two starts is the record under home_ and the window handles in
// hosted_, so the second half proves that the same windows return, not new ones. start_shell has
// to come before any bridge call; quit and kill both clear client_ and shell_, ready for the next
// start.
constexpr std::uint16_t kPort = 47233;

class Resume : public WineTest {
 protected:
  void SetUp() override {
    // Leftovers of an interrupted run would make copy_file fail on the existing targets, and an
    // old record could name windows that are gone.
    fs::remove_all(home_);
    fs::create_directories(home_ / ".lumenor");
    for (const fs::path& to : {notes_, viewer_}) fs::copy_file(helper_path(), to);
    _wputenv_s(L"USERPROFILE", home_.wstring().c_str());
    _wputenv_s(L"LOCALAPPDATA", (home_ / "local").wstring().c_str());
  }
  void TearDown() override {
    // The shell starts these copies, so the test never learns their pids and finds them by image
    // name. This has to come before the base TearDown for track to have any effect.
    for (const ProcessEntry& p : w.processes.snapshot())
      for (const fs::path& copy : {notes_, viewer_})
        if (_wcsicmp(copy.filename().c_str(), win32::widen(p.image).c_str()) == 0) track(p.pid);
    // Still set only when a test stopped before its own quit or kill, or after the second start.
    if (shell_) quit();
    WineTest::TearDown();
    _wputenv_s(L"USERPROFILE", saved_profile_.c_str());
    _wputenv_s(L"LOCALAPPDATA", saved_local_.c_str());
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  // Starts the program and connects to it once it serves the UI.
  void start_shell() {
    // The token of the previous start would end the wait below at once, and the client would
    // connect with it before the new shell serves.
    fs::remove(token_);
    const SpawnResult r = w.processes.spawn(program_.string(),
                                            {"--platform", "win32", "--no-browser", "--port",
                                             std::to_string(kPort), "--token-file", token_.string()},
                                            0);
    ASSERT_TRUE(r);
    shell_ = *r;
    track(*shell_);
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(token_); }, "the shell serves the UI", 60s, 50ms));
    std::ifstream in(token_);
    std::string token;
    std::getline(in, token);
    client_ = std::make_unique<test::WsClient>(kPort, token);
  }
  // Gives the "ok" value of the answer. An answer without one is recorded as a failure but does
  // not stop the test; the caller then gets a null Json.
  Json call(const std::string& cmd, const Json& args = Json::object()) {
    const Json answer = client_->call(++id_, cmd, args);
    EXPECT_TRUE(answer.contains("ok")) << cmd << ": " << answer.dump();
    return answer.value("ok", Json());
  }
  // Notes on workspace 2's desktop page, Viewer on a custom page of workspace 2; then the first
  // workspace shows. Returns once the record names both.
  void host_two_on_workspace_two() {
    ASSERT_EQ(call("workspace_create", {{"name", nullptr}}), 1);
    ASSERT_EQ(call("workspace_create", {{"name", nullptr}}), 2);
    call("workspace_switch", {{"id", 2}});
    call("set_current_page", {{"page", 4}});
    call("launch_app", {{"target", notes_.string()}, {"args", ""}});
    call("add_custom_page", {{"name", "Viewer"}, {"exe", viewer_.string()}, {"args", ""}});
    call("launch_custom_page", {{"id", 5}});
    call("workspace_switch", {{"id", 0}});
    for (const char* title : {"Notes", "Viewer"}) {
      const auto h = find_window(title);
      ASSERT_TRUE(h) << title;
      hosted_[title] = *h;
    }
    // kill leaves the shell no chance to write anything more, so both names must be on disk before
    // a test goes on.
    ASSERT_TRUE(test::wait_until(
        [&] {
          const std::string record = test::read_text(record_);
          return record.find("Notes.exe") != std::string::npos &&
                 record.find("Viewer.exe") != std::string::npos;
        },
        "the record names both windows", 10s, 50ms));
  }
  void quit() {
    // Opened before quit_app is sent: afterwards the process may already be gone, and its pid
    // would no longer lead to it.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, *shell_);
    call("quit_app");
    if (process) {
      EXPECT_EQ(WaitForSingleObject(process, 20000), WAIT_OBJECT_0) << "the shell ended after quit_app";
      CloseHandle(process);
    }
    client_.reset();
    shell_.reset();
  }
  void kill() {
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, *shell_);
    ASSERT_NE(process, nullptr);
    TerminateProcess(process, 9);
    // TerminateProcess only starts the termination, so the end is waited for here.
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
    client_.reset();
    shell_.reset();
  }
  // Parking moves a window 32000 left of the virtual screen: with that screen's left edge at 0 it
  // lands at -32000, which fails the -30000 limit though IsWindowVisible still says true.
  bool shown_unmarked(win::Hwnd h) {
    return IsWindowVisible(reinterpret_cast<HWND>(h)) && (ex_style(h) & WS_EX_TOOLWINDOW) == 0 &&
           window_rect(h).left > -30000;
  }
  // Not the opposite of shown_unmarked: an on-screen window with the tool window style is neither.
  bool out_of_sight(win::Hwnd h) {
    return !IsWindowVisible(reinterpret_cast<HWND>(h)) || window_rect(h).left <= -30000;
  }
  // Back on workspace 2 in their places: Notes hidden while the first workspace shows, Viewer
  // left where it is (a custom page's window stays in place at a workspace switch).
  void expect_taken_back() {
    const win::Hwnd notes = hosted_["Notes"], viewer = hosted_["Viewer"];
    // The UI may be served before the windows are taken back, so this waits first; the bridge
    // queries that follow ask only once.
    EXPECT_TRUE(
        test::wait_until([&] { return (ex_style(notes) & WS_EX_TOOLWINDOW) != 0 && out_of_sight(notes); },
                         "Notes is taken back, hidden while the first workspace shows", 10s, 50ms));
    EXPECT_EQ(call("workspace_current"), 0);
    EXPECT_EQ(call("list_desktop_windows"), Json::array()) << "nothing of it on the first workspace";
    EXPECT_EQ(call("custom_state", {{"id", 5}})["list"], Json::array());
    // list_desktop_windows answers for the current workspace: empty on 0 above, Notes alone after
    // this switch.
    call("workspace_switch", {{"id", 2}});
    const Json desktop = call("list_desktop_windows");
    ASSERT_EQ(desktop.size(), 1u) << desktop.dump();
    EXPECT_EQ(desktop[0]["title"], "Notes");
    EXPECT_EQ(call("custom_state", {{"id", 5}})["list"], Json::array({viewer}));
    EXPECT_TRUE(shown_unmarked(viewer)) << "a custom page's window is never restyled";
    call("set_current_page", {{"page", 4}});
    EXPECT_TRUE(eventually([&] {
      return IsWindowVisible(reinterpret_cast<HWND>(notes)) && window_rect(notes).left > -30000;
    })) << "shown on workspace 2's desktop page";
  }
  // Matches by image name because the watchdog runs under the same one and its pid is not known
  // here.
  bool shell_running() {
    for (const ProcessEntry& p : w.processes.snapshot())
      if (_wcsicmp(win32::widen(p.image).c_str(), L"lumenor.exe") == 0) return true;
    return false;
  }

  const fs::path dir_ = fs::path(helper_path()).parent_path();
  // A helper in build/tests/wine gives build/backend/lumenor.exe. Members initialise in
  // declaration order, so dir_ must stay above this and home_ above the paths built on it.
  const fs::path program_ = (dir_ / ".." / ".." / "backend" / "lumenor.exe").lexically_normal();
  const fs::path home_ = fs::temp_directory_path() / "lumenor-resume";
  const fs::path notes_ = home_ / "Notes.exe";
  const fs::path viewer_ = home_ / "Viewer.exe";
  const fs::path token_ = home_ / "token";
  const fs::path record_ = home_ / ".lumenor" / "resume.json";
  // Read at construction, before SetUp overwrites both variables.
  const std::wstring saved_profile_ = _wgetenv(L"USERPROFILE");
  const std::wstring saved_local_ = _wgetenv(L"LOCALAPPDATA");
  std::optional<win::Pid> shell_;
  std::unique_ptr<test::WsClient> client_;
  std::map<std::string, win::Hwnd> hosted_;
  std::int64_t id_ = 0;
};

TEST_F(Resume, AfterQuitAppTheNextStartTakesTheWindowsBack) {
  start_shell();
  host_two_on_workspace_two();
  quit();
  for (const auto& [title, h] : hosted_) EXPECT_TRUE(eventually([&] { return shown_unmarked(h); })) << title;
  start_shell();
  expect_taken_back();
}

TEST_F(Resume, AfterTheShellWasKilledTheNextStartTakesTheWindowsBack) {
  start_shell();
  host_two_on_workspace_two();
  kill();
  for (const auto& [title, h] : hosted_)
    EXPECT_TRUE(
        test::wait_until([&] { return shown_unmarked(h); }, "the window shown and unmarked", 10s, 50ms))
        << title << ": the watchdog gave it back";
  // Starting again only once no lumenor.exe is left keeps the old watchdog from overlapping the
  // new shell.
  ASSERT_TRUE(test::wait_until([&] { return !shell_running(); }, "the watchdog ended", 10s, 50ms));
  start_shell();
  expect_taken_back();
}

}  // namespace
}  // namespace lumenor::wine
