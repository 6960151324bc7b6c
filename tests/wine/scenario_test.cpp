// The shared window scenarios on Win32, with the helper's windows in programs of their own; the
// unit tests run the same table on the sim desktop.
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/window_scenarios.h"
#include "wine_support.h"

namespace lumenor::wine {
namespace {

// Runs each entry of the shared scenario table as a test of its own against real windows. Holds
// wraps the Win32 seam and three callbacks, for opening, syncing and waiting, in a ScenarioDesktop
// and hands it to the scenario. Helpers outlive the body, so TearDown ends them, also after a
// throw.
class Scenario : public ::testing::TestWithParam<test::WindowScenario> {
 protected:
  void TearDown() override { end_all_helpers(); }
};

TEST_P(Scenario, Holds) {
  win32::Win32Windows windows;
  int opened = 0;
  test::ScenarioDesktop d{windows,
                          [&](const test::OpenOptions& options) {
                            // The counter keeps titles apart within a scenario: "X 1", then "X 2",
                            // so find_window picks the window just opened.
                            const std::string title = GetParam().name + " " + std::to_string(++opened);
                            std::vector<std::string> args{"window", title};
                            if (options.minimised) args.push_back("--minimized");
                            if (options.ignores_close) args.push_back("--ignore-close");
                            const win::Pid pid = start_helper(args);
                            const auto h = find_window(title);
                            // A throw, since ASSERT macros cannot be used in a lambda that returns
                            // a value.
                            if (!h) throw std::runtime_error("no window " + title);
                            return test::OpenedWindow{*h, pid};
                          },
                          sync,
                          [](const std::function<bool()>& test, const std::string& what) {
                            return test::wait_until(test, what);
                          }};
  GetParam().run(d);
}

INSTANTIATE_TEST_SUITE_P(Table, Scenario, ::testing::ValuesIn(test::window_scenarios()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace lumenor::wine
