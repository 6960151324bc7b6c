#pragma once
// What the wine tests share: the real seams, the helper program, and ways to wait for
// cross-process effects without sleeping blindly.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/win32/registry_win32.h"
#include "platform/win32/shell_links_win32.h"
#include "platform/win32/system_controls_win32.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_processes.h"
#include "platform/win32/win32_windows.h"
#include "support/fake_host.h"
#include "support/wait.h"

namespace lumenor::wine {

// A shell on the real desktop of the Wine session, with a fake host.
struct RealWorld {
  RealWorld();
  win32::Win32Windows windows;
  win32::Win32Processes processes;
  SystemClock clock;
  win32::Win32Files files;
  win32::Win32Registry registry;
  win32::Win32SystemControls controls;
  win32::Win32ShellLinks links;
  ProcessEnvironment environment;
  test::FakeHost host;
  Shell shell;
};

std::string helper_path();
// Starts the helper with args; the process is ended at the end of the test program.
win::Pid start_helper(const std::vector<std::string>& args);
// Ends pid with the other helpers at the end of the test.
void track(win::Pid pid);
// Starts the helper with a window of that title (and extra options) and returns the window
// once it is there. A detached window's process is an orphan, not a descendant of the tests.
win::Hwnd helper_window(const std::string& title, const std::vector<std::string>& extra = {},
                        bool detached = false);
// The first top-level window with exactly this title, waiting up to 10 s for it.
std::optional<win::Hwnd> find_window(const std::string& title);
// Returns once the window's thread has handled everything sent to it before.
void sync(win::Hwnd h);
// test::wait_until without saying what: prefer that, which does.
bool eventually(const std::function<bool()>& test);
// Waits for the window to be gone.
::testing::AssertionResult wait_gone(win::Hwnd h);
void end_all_helpers();

struct Rect {
  int left, top, right, bottom;
  bool operator==(const Rect&) const = default;
};
Rect window_rect(win::Hwnd h);
std::uint32_t style(win::Hwnd h);
std::uint32_t ex_style(win::Hwnd h);
// A visible, titled top-level window of the test process itself.
win::Hwnd open_own_window(const std::string& title);
// A real shortcut, saved the way the shell and Explorer save them (COM started).
void make_link(const std::string& file, const std::string& target, const std::string& args,
               const std::string& working_dir = {});

// A test on the real desktop; every helper it started is ended after it.
class WineTest : public ::testing::Test {
 protected:
  void TearDown() override { end_all_helpers(); }
  RealWorld w;
};

}  // namespace lumenor::wine
