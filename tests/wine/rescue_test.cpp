// The real program ended without its shut-down: its watchdog, or its next start, gives every
// window it hosted back. Copies of the helper stand in for the editor, a chat client, a
// desktop application and a custom page's program; the shell is driven over its bridge.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/win32/utf16.h"
#include "state/rescue_journal.h"
#include "support/ws_client.h"
#include "wine_support.h"

// After the project headers: its macros share the names of the values in win32_values.h.
#include <windows.h>

namespace lumenor::wine {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint16_t kPort = 47231;

class Rescue : public WineTest {
 protected:
  void SetUp() override {
    fs::remove_all(home_);
    fs::create_directories(home_ / ".lumenor");
    fs::create_directories(editor_.parent_path());
    for (const fs::path& to : {editor_, chat_, notes_, viewer_}) fs::copy_file(helper_path(), to);
    // The shell's data folder and the editor's install root, so that both are the test's.
    _wputenv_s(L"USERPROFILE", home_.wstring().c_str());
    _wputenv_s(L"LOCALAPPDATA", (home_ / "local").wstring().c_str());
  }
  void TearDown() override {
    for (const ProcessEntry& p : w.processes.snapshot())
      for (const fs::path& copy : {editor_, chat_, notes_, viewer_})
        if (_wcsicmp(copy.filename().c_str(), win32::widen(p.image).c_str()) == 0) track(p.pid);
    WineTest::TearDown();
    _wputenv_s(L"USERPROFILE", saved_profile_.c_str());
    _wputenv_s(L"LOCALAPPDATA", saved_local_.c_str());
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  // Starts the program; returns once it serves the UI.
  win::Pid start_shell() {
    fs::remove(token_);
    const SpawnResult r = w.processes.spawn(program_.string(),
                                            {"--platform", "win32", "--no-browser", "--port",
                                             std::to_string(kPort), "--token-file", token_.string()},
                                            0);
    const win::Pid pid = *r;
    track(pid);
    EXPECT_TRUE(within(60s, [&] { return fs::exists(token_); })) << "the shell serves the UI";
    return pid;
  }
  Json call(test::WsClient& client, const std::string& cmd, const Json& args = Json::object()) {
    const Json answer = client.call(++id_, cmd, args);
    EXPECT_TRUE(answer.contains("ok")) << cmd << ": " << answer.dump();
    return answer.value("ok", Json());
  }
  // One window of each kind, all on workspace 0, then workspace 1 is shown: the editor and the
  // chat window are parked, the desktop application hidden, the custom page's window left.
  void host_one_of_each() {
    std::ifstream in(token_);
    std::string token;
    std::getline(in, token);
    test::WsClient client(kPort, token);
    call(client, "ide_new", {{"folder", nullptr}});
    call(client, "im_set_paths", {{"paths", {{"qq", chat_.string()}}}});
    call(client, "im_launch", {{"kind", "qq"}});
    call(client, "launch_app", {{"target", notes_.string()}, {"args", ""}});
    call(client, "add_custom_page", {{"name", "Viewer"}, {"exe", viewer_.string()}, {"args", ""}});
    call(client, "launch_custom_page", {{"id", 5}});
    call(client, "workspace_create", {{"name", nullptr}});
    call(client, "workspace_switch", {{"id", 1}});
    for (const char* title : {"Code", "QQ", "Notes", "Viewer"}) {
      const auto h = find_window(title);
      ASSERT_TRUE(h) << title;
      hosted_[title] = *h;
    }
    for (const char* title : {"Code", "QQ"}) {
      ASSERT_TRUE(eventually([&] { return window_rect(hosted_[title]).left <= -30000; })) << title;
      ASSERT_EQ(style(hosted_[title]) & WS_CAPTION, 0u) << title;
    }
    ASSERT_TRUE(eventually([&] { return !IsWindowVisible(reinterpret_cast<HWND>(hosted_["Notes"])); }));
    ASSERT_TRUE(fs::exists(journal_));
  }
  // Within 2 s every hosted window is visible, framed as before, and on the screen.
  void expect_given_back() {
    const Rect screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    for (const auto& [title, h] : hosted_) {
      const HWND hwnd = reinterpret_cast<HWND>(h);
      EXPECT_TRUE(eventually([&] {
        const Rect r = window_rect(h);
        return IsWindowVisible(hwnd) && (style(h) & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW &&
               (ex_style(h) & WS_EX_TOOLWINDOW) == 0 && r.left < screen.right && r.right > screen.left &&
               r.top < screen.bottom && r.bottom > screen.top;
      })) << title;
    }
  }
  bool explorer_running() {
    for (const ProcessEntry& p : w.processes.snapshot())
      if (_wcsicmp(win32::widen(p.image).c_str(), L"explorer.exe") == 0) return true;
    return false;
  }
  static void terminate(win::Pid pid) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(process, nullptr);
    TerminateProcess(process, 9);
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
  }
  // The watchdog: this program started again by the shell.
  std::optional<win::Pid> watchdog_of(win::Pid shell) {
    std::optional<win::Pid> found;
    EXPECT_TRUE(eventually([&] {
      for (const ProcessEntry& p : w.processes.snapshot())
        if (p.parent == shell && _wcsicmp(win32::widen(p.image).c_str(), L"lumenor.exe") == 0) found = p.pid;
      return found.has_value();
    }));
    if (found) track(*found);
    return found;
  }
  // The class names of the process's top-level windows.
  static std::vector<std::string> top_level_windows_of(win::Pid pid) {
    struct Search {
      DWORD pid;
      std::vector<std::string> classes;
    } search{pid, {}};
    EnumWindows(
        [](HWND h, LPARAM param) -> BOOL {
          auto& s = *reinterpret_cast<Search*>(param);
          DWORD owner = 0;
          GetWindowThreadProcessId(h, &owner);
          char name[256] = "";
          if (owner == s.pid && GetClassNameA(h, name, sizeof name) > 0) s.classes.push_back(name);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.classes;
  }
  static bool within(std::chrono::seconds limit, const std::function<bool()>& test) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!test()) {
      if (std::chrono::steady_clock::now() > end) return false;
      Sleep(50);
    }
    return true;
  }

  const fs::path dir_ = fs::path(helper_path()).parent_path();
  const fs::path program_ = (dir_ / ".." / ".." / "backend" / "lumenor.exe").lexically_normal();
  const fs::path home_ = fs::temp_directory_path() / "lumenor-rescue";
  const fs::path editor_ = home_ / "local" / "Programs" / "Microsoft VS Code" / "Code.exe";
  const fs::path chat_ = home_ / "QQ.exe";
  const fs::path notes_ = home_ / "Notes.exe";
  const fs::path viewer_ = home_ / "Viewer.exe";
  const fs::path token_ = home_ / "token";
  const fs::path journal_ = home_ / ".lumenor" / "rescue.json";
  const std::wstring saved_profile_ = _wgetenv(L"USERPROFILE");
  const std::wstring saved_local_ = _wgetenv(L"LOCALAPPDATA");
  std::map<std::string, win::Hwnd> hosted_;
  std::int64_t id_ = 0;
};

TEST_F(Rescue, TheWatchdogGivesEveryWindowBackWhenTheShellIsKilled) {
  const win::Pid shell = start_shell();
  const auto watchdog = watchdog_of(shell);
  ASSERT_TRUE(watchdog);
  host_one_of_each();
  // A window that takes no messages would stall every program that broadcasts a message.
  EXPECT_EQ(top_level_windows_of(*watchdog), std::vector<std::string>{}) << "the watchdog creates no window";
  ASSERT_FALSE(explorer_running()) << "the shell ended Explorer at its start";
  terminate(shell);
  expect_given_back();
  EXPECT_TRUE(eventually([&] { return explorer_running(); })) << "the watchdog started Explorer";
  EXPECT_TRUE(eventually([&] { return !fs::exists(journal_); }));
}

TEST_F(Rescue, WithoutItsWatchdogTheNextStartGivesTheWindowsBack) {
  const win::Pid shell = start_shell();
  const auto watchdog = watchdog_of(shell);
  ASSERT_TRUE(watchdog);
  host_one_of_each();
  terminate(*watchdog);
  terminate(shell);
  Sleep(500);
  EXPECT_LE(window_rect(hosted_["Code"]).left, -30000) << "nobody gave the windows back yet";
  const win::Pid restarted = start_shell();
  expect_given_back();
  EXPECT_TRUE(eventually([&] {
    const auto journal = read_journal(journal_);
    return journal && journal->shell == restarted && journal->windows.empty();
  })) << "the old record gave way to the new shell's own";
  watchdog_of(restarted);
}

}  // namespace
}  // namespace lumenor::wine
