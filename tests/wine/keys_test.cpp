// The real low-level keyboard hook, fed by SendInput from another process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "hotkeys/hotkeys.h"
#include "platform/win32/win32_keyboard.h"
#include "wine_support.h"

namespace lumenor::wine {
namespace {

using Events = std::vector<test::Event>;

// A shell on the real desktop with the real hook, on two workspaces, and a focused helper
// window that logs the key messages it receives.
struct Keys : ::testing::Test {
  Keys()
      : shell({windows, processes, clock, files, registry, controls, links, environment, &keyboard}, host,
              std::nullopt) {
    shell.state.workspaces.lock()->push_back(std::make_shared<Workspace>(1, "B"));
    log_path = std::filesystem::temp_directory_path() / "lumenor-keys.log";
    std::filesystem::remove(log_path);
    focused = helper_window("Key log", {"--log-keys", log_path.string()});
    windows.set_foreground_window(focused);
    EXPECT_TRUE(eventually([&] { return windows.foreground_window() == focused; }));
    shell.app_handle.set(&host);
    hotkeys::start(shell);
  }
  ~Keys() override {
    hotkeys::stop(shell);
    end_all_helpers();
  }
  // Types keys from a second process, then a Z that passes, and returns once the focused
  // window has had everything; the lines it logged before the Z.
  std::vector<std::string> type(std::vector<std::string> keys) {
    keys.insert(keys.begin(), "send-keys");
    keys.insert(keys.end(), {"+5A", "-5A"});
    const RunResult r = processes.run(helper_path(), keys, 0);
    EXPECT_EQ(*r, 0);
    // The helper keeps appending to its log, so each call takes the lines after the last's.
    std::vector<std::string> lines;
    EXPECT_TRUE(eventually([&] {
      lines.clear();
      std::ifstream in(log_path);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      return lines.size() > consumed && lines.back() == "up 5A";
    }));
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(consumed, lines.size())));
    consumed += lines.size();
    std::erase_if(lines, [](const std::string& l) { return l.ends_with(" 5A"); });
    shell.hotkeys->wait_idle();
    return lines;
  }
  Events take_events() {
    Events out = host.events();
    host.clear_events();
    return out;
  }

  win32::Win32Windows windows;
  win32::Win32Processes processes;
  SystemClock clock;
  win32::Win32Files files;
  win32::Win32Registry registry;
  win32::Win32SystemControls controls;
  win32::Win32ShellLinks links;
  win32::Win32Keyboard keyboard;
  ProcessEnvironment environment;
  test::FakeHost host;
  Shell shell;
  std::filesystem::path log_path;
  win::Hwnd focused = 0;
  std::size_t consumed = 0;
};

TEST_F(Keys, CtrlWinRightSwitchesTheWorkspaceAndOnlyItsKeyDownIsSwallowed) {
  EXPECT_EQ(type({"+41", "-41", "+11", "+5B", "+27", "-27", "-5B", "-11"}),
            (std::vector<std::string>{"down 41", "up 41", "down 11", "down 5B", "up 27", "up 5B", "up 11"}));
  EXPECT_EQ(shell.state.current_workspace.get(), 1);
  EXPECT_EQ(take_events(), (Events{{"workspace-changed", 1}, {"page-changed", 1}}));
  EXPECT_TRUE(keyboard.hook_alive());
}

TEST_F(Keys, WinTabHeldDownTogglesTheTaskViewOnceAndNoTabGetsThrough) {
  EXPECT_EQ(type({"+5B", "+09", "+09", "+09", "+09", "+09", "-09", "-5B"}),
            (std::vector<std::string>{"down 5B", "up 5B"}));
  EXPECT_TRUE(shell.state.task_view_open.get());
  EXPECT_EQ(take_events(), (Events{{"task-view-open", nullptr}}));
  type({"+5B", "+09", "+09", "-09", "+09", "-09", "-5B"});
  EXPECT_TRUE(shell.state.task_view_open.get());
  EXPECT_EQ(take_events(), (Events{{"task-view-close", nullptr}, {"task-view-open", nullptr}}));
  EXPECT_TRUE(keyboard.hook_alive());
}

// The Win key alone opens the launcher when it comes up, and Windows still sees both its events;
// Win+R and Win+E are answered (their key-downs swallowed), Win+L and Win+Shift+R are not.
TEST_F(Keys, TheWinTapAndWinRAndEReachTheUiAndOtherWinKeysPass) {
  EXPECT_EQ(type({"+5B", "-5B"}), (std::vector<std::string>{"down 5B", "up 5B"}));
  EXPECT_EQ(take_events(), (Events{{"launcher-toggle", nullptr}}));
  EXPECT_EQ(type({"+5B", "+52", "-52", "+45", "-45", "-5B"}),
            (std::vector<std::string>{"down 5B", "up 52", "up 45", "up 5B"}));
  EXPECT_EQ(take_events(),
            (Events{{"shell-key", Json{{"name", "run"}}}, {"shell-key", Json{{"name", "files"}}}}));
  EXPECT_EQ(type({"+5B", "+4C", "-4C", "+10", "+52", "-52", "-10", "-5B"}),
            (std::vector<std::string>{"down 5B", "down 4C", "up 4C", "down 10", "down 52", "up 52", "up 10",
                                      "up 5B"}));
  EXPECT_EQ(take_events(), Events{});
}

}  // namespace
}  // namespace lumenor::wine
