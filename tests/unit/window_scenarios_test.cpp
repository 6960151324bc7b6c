// The shared window scenarios on the sim desktop; tests/wine runs the same table on Win32.
#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.h"
#include "support/window_scenarios.h"

namespace lumenor::test {
namespace {

using namespace win;

// The parameter is one row of the shared table, so each scenario runs and fails as a test of its
// own.
class SimScenario : public ::testing::TestWithParam<WindowScenario> {};

TEST_P(SimScenario, Holds) {
  // Declared before d because the open callback holds references to it and to next_pid.
  sim::SimDesktop desktop;
  Pid next_pid = 5000;
  // The second callback does nothing here. The third evaluates its condition a single time instead
  // of polling, so an effect that comes late fails the scenario.
  ScenarioDesktop d{desktop,
                    [&](const OpenOptions& options) {
                      sim::SimWindow w;
                      w.title = "Scenario window " + std::to_string(next_pid);
                      w.style = win::ws::overlapped_window | win::ws::visible | win::ws::clip_siblings |
                                (options.minimised ? win::ws::minimize : 0);
                      w.ex_style = win::ws_ex::app_window | win::ws_ex::window_edge;
                      w.x = 50;
                      w.y = 60;
                      w.width = 400;
                      w.height = 300;
                      w.pid = next_pid;
                      w.closes_on_request = !options.ignores_close;
                      // Advanced only after the title and pid have used it: the first window gets
                      // 5000 in both, the second 5004.
                      next_pid += 4;
                      return OpenedWindow{desktop.open(w), w.pid};
                    },
                    [](Hwnd) {},
                    [](const std::function<bool()>& test, const std::string& what) {
                      return test() ? ::testing::AssertionSuccess()
                                    : ::testing::AssertionFailure() << "not at once: " << what;
                    }};
  GetParam().run(d);
}

// The row's name becomes part of the test name, so names must be unique and made of characters
// GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Table, SimScenario, ::testing::ValuesIn(window_scenarios()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace lumenor::test
