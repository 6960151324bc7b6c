/*
 * Drives the shell-registration commands through dispatch on a simulated machine and checks what
 * reaches the registry and the process list. The simulated registry keeps a log of writes beside
 * its current values, so a test can check both the order of the writes and the value left at the
 * end. The logon-start rule is checked twice: as a plain function over hand-made process
 * snapshots, then through the command, which gathers the same facts from the simulated world.
 * Calls within one world build on each other, while nothing carries over from one test to the
 * next.
 */
#include <gtest/gtest.h>

#include "app/command_table.h"
#include "registration/registration.h"
#include "support/fake_host.h"

namespace lumenor {
namespace {

using Write = sim::SimRegistry::Write;

// The one write these commands are expected to make, with only the data left open. Tests compare
// whole records, so a write to another root, key or value name fails as well as one with wrong
// data.
Write shell_value(const std::string& value) {
  return {RegistryRoot::local_machine, registration::winlogon_key, 0x20006, "Shell", value};
}

TEST(Registration, InstallWritesTheGivenOrOwnPathAndUninstallExplorer) {
  test::SimWorld w;
  EXPECT_EQ(dispatch(w.shell, "install_shell", {{"exe", "D:\\Apps\\Lumenor\\lumenor.exe"}}).value, nullptr);
  // Leaving `exe` out and passing null mean the same: the path of the running program is used.
  EXPECT_EQ(dispatch(w.shell, "install_shell", Json::object()).value, nullptr);
  EXPECT_EQ(dispatch(w.shell, "install_shell", {{"exe", nullptr}}).value, nullptr);
  EXPECT_EQ(dispatch(w.shell, "uninstall_shell", Json::object()).value, nullptr);
  EXPECT_EQ(w.registry.writes(), (std::vector<Write>{shell_value("D:\\Apps\\Lumenor\\lumenor.exe"),
                                                     shell_value("C:\\Program Files\\Lumenor\\lumenor.exe"),
                                                     shell_value("C:\\Program Files\\Lumenor\\lumenor.exe"),
                                                     shell_value("explorer.exe")}));
  // The key is spelled in lower case here, since registry key names do not depend on case. Four
  // writes leave one value, because each replaced the one before it.
  EXPECT_EQ(w.registry.string_values(RegistryRoot::local_machine,
                                     "software\\microsoft\\windows nt\\currentversion\\winlogon"),
            (std::vector<RegistryValue>{{"Shell", "explorer.exe", false}}));
}

TEST(Registration, FailuresKeepTheValueAndSayWhichStepFailed) {
  {
    test::SimWorld w;
    // Set before opening is refused, so the check at the end of this block can tell a kept value
    // from one that was never there.
    w.registry.set(RegistryRoot::local_machine, registration::winlogon_key, {"Shell", "explorer.exe"});
    w.registry.refuse_open(RegistryRoot::local_machine);
    for (const char* command : {"install_shell", "uninstall_shell"})
      EXPECT_EQ(dispatch(w.shell, command, Json::object()).error,
                "failed to open Winlogon registry key (admin required)");
    EXPECT_EQ(w.registry.string_values(RegistryRoot::local_machine, registration::winlogon_key),
              (std::vector<RegistryValue>{{"Shell", "explorer.exe", false}}));
  }
  {
    test::SimWorld w;
    // Here the key opens and only the setting of a value is refused, so the error must name the
    // second step and not the first.
    w.registry.refuse_values(RegistryRoot::local_machine, registration::winlogon_key);
    for (const char* command : {"install_shell", "uninstall_shell"})
      EXPECT_EQ(dispatch(w.shell, command, Json::object()).error, "failed to write Shell registry value");
  }
  {
    test::SimWorld w;  // the own path cannot be found: nothing is written
    w.processes.set_own_path(std::nullopt);
    EXPECT_EQ(dispatch(w.shell, "install_shell", Json::object()).error,
              "failed to determine the path of the running program");
    EXPECT_TRUE(w.registry.writes().empty());
    // The own path is still unknown here, yet the integer gets the argument error: the type of
    // `exe` is checked before a path is looked for.
    EXPECT_EQ(dispatch(w.shell, "install_shell", {{"exe", 1}}).error,
              "invalid args `exe` for command `install_shell`: invalid type: integer `1`, expected a string "
              "or null");
  }
}

// The process with pid 1000 is looked up in the snapshot, then its parent. A parent that is still
// there decides alone by its image name, compared whole and without regard to case. Only when the
// parent is gone does the Shell value count: it must name the own path, with surrounding spaces
// and quotes dropped and case ignored, also for letters outside ASCII.
TEST(Registration, LogonStartByWinlogonOrUserinitOrAGoneParentNamedByTheShellValue) {
  const std::string own = "C:\\Program Files\\Lumenor\\lumenor.exe";
  const std::optional<std::string> none;
  struct Case {
    // An entry is pid, parent pid and image, so {1000, 500, "lumenor.exe"} is process 1000 started
    // by process 500.
    std::vector<ProcessEntry> snapshot;
    std::optional<std::string> own_path;
    std::optional<std::string> shell_value;
    bool expected;
  };
  // Each of the two accepted parents appears in more than one spelling, and the second row lists
  // the child before its parent, so neither case nor order may matter. The fourth row has no own
  // path and still passes, because a live userinit.exe needs no path comparison.
  const Case cases[] = {
      {{{500, 4, "winlogon.exe"}, {1000, 500, "lumenor.exe"}}, own, none, true},
      {{{1000, 500, "lumenor.exe"}, {500, 4, "WINLOGON.EXE"}}, own, "explorer.exe", true},
      {{{600, 500, "userinit.exe"}, {1000, 600, "lumenor.exe"}}, own, none, true},
      {{{600, 500, "UserInit.EXE"}, {1000, 600, "lumenor.exe"}}, none, "explorer.exe", true},
      {{{500, 4, "explorer.exe"}, {1000, 500, "lumenor.exe"}}, own, own, false},  // a live parent decides
      {{{500, 4, "winlogon.exe.bak"}, {1000, 500, "lumenor.exe"}}, own, none, false},
      {{{500, 4, "userinit.exe.exe"}, {1000, 500, "lumenor.exe"}}, own, none, false},
      // The parent is gone: userinit.exe starts the Shell value's program and exits.
      {{{1000, 600, "lumenor.exe"}}, own, own, true},
      {{{1000, 600, "lumenor.exe"}}, own, "c:\\program files\\LUMENOR\\Lumenor.EXE", true},
      {{{1000, 600, "lumenor.exe"}}, own, " \"C:\\Program Files\\Lumenor\\lumenor.exe\" ", true},
      {{{1000, 600, "lumenor.exe"}},
       "C:\\Lumenor\\Ünïcode\\lumenor.exe",
       "c:\\lumenor\\ÜNÏCODE\\lumenor.exe",
       true},
      {{{1000, 600, "lumenor.exe"}}, own, "explorer.exe", false},
      {{{1000, 600, "lumenor.exe"}}, own, "C:\\Program Files\\Lumenor\\lumenor.exe.old", false},
      {{{1000, 600, "lumenor.exe"}}, own, "\"\"", false},
      {{{1000, 600, "lumenor.exe"}}, own, none, false},  // no Shell value
      {{{1000, 600, "lumenor.exe"}}, none, own, false},  // own path unknown
      {{{500, 4, "winlogon.exe"}}, own, own, false},     // own entry missing
      {{}, own, own, false},                             // no snapshot
  };
  for (const Case& c : cases)
    EXPECT_EQ(registration::is_logon_start(c.snapshot, 1000, c.own_path, c.shell_value), c.expected)
        << c.snapshot.size() << " " << c.own_path.value_or("<none>") << " "
        << c.shell_value.value_or("<none>");

  test::SimWorld w;
  // No parent has been set up and no Shell value exists yet, so this is the answer of an untouched
  // world.
  EXPECT_EQ(dispatch(w.shell, "is_running_as_shell", Json::object()).value, false);
  const win::Pid userinit = w.processes.add("userinit.exe", 4);
  w.processes.set_parent(w.processes.own_pid(), userinit);
  EXPECT_EQ(dispatch(w.shell, "is_running_as_shell", Json::object()).value, true);
  w.processes.set_parent(w.processes.own_pid(), 0xDEAD);  // gone, and Shell names Explorer
  w.registry.set(RegistryRoot::local_machine, registration::winlogon_key, {"Shell", "explorer.exe"});
  EXPECT_EQ(dispatch(w.shell, "is_running_as_shell", Json::object()).value, false);
  // The parent is still gone. Writing the own path into Shell is the only change, and it alone
  // turns the next answer to true.
  EXPECT_EQ(dispatch(w.shell, "install_shell", Json::object()).value, nullptr);
  EXPECT_EQ(dispatch(w.shell, "is_running_as_shell", Json::object()).value, true);
  // Shell still names the own path, but without a snapshot the own entry cannot be found, so the
  // answer falls back to false, as in the last row of the table.
  w.processes.fail_snapshot(true);
  EXPECT_EQ(dispatch(w.shell, "is_running_as_shell", Json::object()).value, false);
}

TEST(Registration, ExplorerCommandsAnswerWhetherTheyWorked) {
  test::SimWorld w;
  w.processes.add("explorer.exe", 4);
  EXPECT_EQ(dispatch(w.shell, "kill_explorer", Json::object()).value, true);
  EXPECT_EQ(dispatch(w.shell, "kill_explorer", Json::object()).value, false);  // none left
  EXPECT_EQ(dispatch(w.shell, "restore_explorer", Json::object()).value, true);
  EXPECT_EQ(dispatch(w.shell, "restore_explorer", Json::object()).value, true);  // no check
  const auto calls = w.processes.calls();
  // Two kills and two starts make four calls, so the kill that found nothing is logged too. This
  // has to be an ASSERT because the lines below index the list up to 3.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0],
            (sim::ProcessCall{"run", "taskkill", {"/F", "/IM", "explorer.exe"}, win::CREATE_NO_WINDOW}));
  EXPECT_EQ(calls[3], (sim::ProcessCall{"spawn", "explorer.exe", {}, win::CREATE_NO_WINDOW}));
  EXPECT_TRUE(w.processes.running("explorer.exe"));
}

}  // namespace
}  // namespace lumenor
