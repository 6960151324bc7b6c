#pragma once
// Window scenarios written once and run on two desktops: the sim's, in the unit tests, and
// Win32's, under Wine. Each drives the WindowsApi seam and checks its answers with gtest, so
// where the sim answers otherwise than Win32, the sim is wrong.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/windows_api.h"

namespace lumenor::test {

struct OpenedWindow {
  win::Hwnd window = 0;
  win::Pid pid = 0;  // of the program that made it, as its launcher learnt it
};

struct OpenOptions {
  bool minimised = false;      // shown minimised without activation
  bool ignores_close = false;  // stays open after WM_CLOSE, as a program that asks to save
};

// What a scenario needs from the desktop it runs on.
struct ScenarioDesktop {
  WindowsApi& windows;
  // A new program with one top-level window as such programs make it: WS_OVERLAPPEDWINDOW and
  // WS_EX_APPWINDOW at (50, 60), 400 x 300, shown normally (or as the options say).
  std::function<OpenedWindow(const OpenOptions&)> open;
  // Returns once the window's program has handled everything sent to it before.
  std::function<void(win::Hwnd)> settle;
  // Whether test comes true (at once on the sim, within the shared wait limit where another
  // program may answer late); the failure names what.
  std::function<::testing::AssertionResult(const std::function<bool()>&, const std::string& what)> eventually;
};

struct WindowScenario {
  std::string name;  // a gtest name: letters and digits
  std::function<void(ScenarioDesktop&)> run;
};

const std::vector<WindowScenario>& window_scenarios();

}  // namespace lumenor::test
