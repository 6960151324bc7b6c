#include <gtest/gtest.h>

#include "app/command_table.h"
#include "registration/explorer.h"
#include "registration/registration.h"
#include "support/fake_host.h"

namespace lumenor {
namespace {

using Write = sim::SimRegistry::Write;

Write shell_value(const std::string& value) {
  return {RegistryRoot::current_user, registration::winlogon_key, 0x20006, "Shell", value};
}
Write shell_removed() {
  return {RegistryRoot::current_user, registration::winlogon_key, 0x20006, "Shell", "", true};
}
Write note_removed() {
  return {RegistryRoot::current_user, registration::note_key, 0x20006, registration::note_value, "", true};
}

// The user's own value only, quoted; the machine's value (every other account) is left alone.
TEST(Registration, InstallWritesTheUsersQuotedValueAndUninstallRemovesIt) {
  test::SimWorld w;
  w.registry.set(RegistryRoot::local_machine, registration::winlogon_key, {"Shell", "explorer.exe"});
  EXPECT_EQ(dispatch(w.shell, "install_shell", {{"exe", "D:\\Apps\\Lumenor\\lumenor.exe"}}).value, nullptr);
  EXPECT_EQ(dispatch(w.shell, "install_shell", Json::object()).value, nullptr);
  EXPECT_EQ(dispatch(w.shell, "install_shell", {{"exe", nullptr}}).value, nullptr);
  EXPECT_EQ(w.registry.string_values(RegistryRoot::current_user, registration::winlogon_key),
            (std::vector<RegistryValue>{{"Shell", "\"C:\\Program Files\\Lumenor\\lumenor.exe\"", false}}));
  EXPECT_EQ(dispatch(w.shell, "uninstall_shell", Json::object()).value, nullptr);
  EXPECT_EQ(w.registry.writes(),
            (std::vector<Write>{shell_value("\"D:\\Apps\\Lumenor\\lumenor.exe\""),
                                shell_value("\"C:\\Program Files\\Lumenor\\lumenor.exe\""),
                                shell_value("\"C:\\Program Files\\Lumenor\\lumenor.exe\""), shell_removed(),
                                note_removed()}));
  EXPECT_TRUE(w.registry.string_values(RegistryRoot::current_user, registration::winlogon_key).empty());
  EXPECT_EQ(w.registry.string_values(RegistryRoot::local_machine,
                                     "software\\microsoft\\windows nt\\currentversion\\winlogon"),
            (std::vector<RegistryValue>{{"Shell", "explorer.exe", false}}));
}

TEST(Registration, FailuresKeepTheValueAndSayWhichStepFailed) {
  {
    test::SimWorld w;
    w.registry.set(RegistryRoot::current_user, registration::winlogon_key, {"Shell", "explorer.exe"});
    w.registry.refuse_open(RegistryRoot::current_user);
    for (const char* command : {"install_shell", "uninstall_shell"})
      EXPECT_EQ(dispatch(w.shell, command, Json::object()).error,
                "failed to open the user's Winlogon registry key");
    EXPECT_EQ(w.registry.string_values(RegistryRoot::current_user, registration::winlogon_key),
              (std::vector<RegistryValue>{{"Shell", "explorer.exe", false}}));
  }
  {
    test::SimWorld w;
    w.registry.refuse_values(RegistryRoot::current_user, registration::winlogon_key);
    EXPECT_EQ(dispatch(w.shell, "install_shell", Json::object()).error,
              "failed to write Shell registry value");
    EXPECT_EQ(dispatch(w.shell, "uninstall_shell", Json::object()).error,
              "failed to remove the Shell registry value");
  }
  {
    test::SimWorld w;  // a value set aside for Explorer's start would bring this program back
    w.registry.set(RegistryRoot::current_user, registration::note_key,
                   {registration::note_value, "\"C:\\lumenor.exe\""});
    w.registry.refuse_values(RegistryRoot::current_user, registration::note_key);
    EXPECT_EQ(dispatch(w.shell, "uninstall_shell", Json::object()).error,
              "failed to remove the Shell registry value");
  }
  {
    test::SimWorld w;  // the own path cannot be found: nothing is written
    w.processes.set_own_path(std::nullopt);
    EXPECT_EQ(dispatch(w.shell, "install_shell", Json::object()).error,
              "failed to determine the path of the running program");
    EXPECT_TRUE(w.registry.writes().empty());
    EXPECT_EQ(dispatch(w.shell, "install_shell", {{"exe", 1}}).error,
              "invalid args `exe` for command `install_shell`: invalid type: integer `1`, expected a string "
              "or null");
  }
}

TEST(Registration, LogonStartByWinlogonOrUserinitOrAGoneParentNamedByTheShellValue) {
  const std::string own = "C:\\Program Files\\Lumenor\\lumenor.exe";
  const std::optional<std::string> none;
  struct Case {
    std::vector<ProcessEntry> snapshot;
    std::optional<std::string> own_path;
    std::optional<std::string> shell_value;
    bool expected;
  };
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
  EXPECT_EQ(dispatch(w.shell, "is_running_as_shell", Json::object()).value, false);
  const win::Pid userinit = w.processes.add("userinit.exe", 4);
  w.processes.set_parent(w.processes.own_pid(), userinit);
  EXPECT_EQ(dispatch(w.shell, "is_running_as_shell", Json::object()).value, true);
  w.processes.set_parent(w.processes.own_pid(), 0xDEAD);  // gone, and Shell names Explorer
  w.registry.set(RegistryRoot::local_machine, registration::winlogon_key, {"Shell", "explorer.exe"});
  EXPECT_EQ(dispatch(w.shell, "is_running_as_shell", Json::object()).value, false);
  EXPECT_EQ(dispatch(w.shell, "install_shell", Json::object()).value, nullptr);
  EXPECT_EQ(dispatch(w.shell, "is_running_as_shell", Json::object()).value, true);
  // The user's value is the one in force: the machine's naming this program does not count.
  w.registry.set(RegistryRoot::current_user, registration::winlogon_key, {"Shell", "explorer.exe"});
  w.registry.set(RegistryRoot::local_machine, registration::winlogon_key,
                 {"Shell", "C:\\Program Files\\Lumenor\\lumenor.exe"});
  EXPECT_EQ(dispatch(w.shell, "is_running_as_shell", Json::object()).value, false);
  EXPECT_EQ(dispatch(w.shell, "uninstall_shell", Json::object()).value, nullptr);
  EXPECT_EQ(dispatch(w.shell, "is_running_as_shell", Json::object()).value, true);
  w.processes.fail_snapshot(true);
  EXPECT_EQ(dispatch(w.shell, "is_running_as_shell", Json::object()).value, false);
}

// Explorer becomes the desktop only when the Shell value in force names it: while this program
// is that value, the user's value names Explorer as Explorer starts, and what it was comes back
// once Explorer shows a window (or after 10 s), or at the next start after a crash.
TEST(StartExplorer, TheShellValueInForceNamesExplorerWhileItStarts) {
  using namespace std::chrono_literals;
  const std::string own = "\"C:\\Program Files\\Lumenor\\lumenor.exe\"";
  struct Case {
    const char* name;
    std::optional<std::string> user, machine;
    bool window;  // Explorer shows one
    bool switched;
  };
  const Case cases[] = {
      {"registered for the user", own, "explorer.exe", true, true},
      {"registered for the machine", std::nullopt, own, true, true},
      {"Explorer shows no window", own, "explorer.exe", false, true},
      {"not registered", std::nullopt, "explorer.exe", true, false},
      {"the user's value names Explorer", "C:\\Windows\\Explorer.EXE", own, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SimWorld w;
    if (c.user) w.registry.set(RegistryRoot::current_user, registration::winlogon_key, {"Shell", *c.user});
    if (c.machine)
      w.registry.set(RegistryRoot::local_machine, registration::winlogon_key, {"Shell", *c.machine});
    std::optional<std::string> seen_by_explorer;
    w.processes.on_spawn("explorer.exe", [&](win::Pid pid, const std::vector<std::string>&) {
      seen_by_explorer = registration::shell_in_force(w.registry);
      if (c.window)
        w.clock.after(2s, [&w, pid] {
          w.desktop.open({.title = "Program Manager", .style = win::ws::visible, .pid = pid});
        });
    });
    const auto before = w.clock.now();
    EXPECT_EQ(dispatch(w.shell, "restore_explorer", Json::object()).value, true);
    ASSERT_TRUE(seen_by_explorer);
    EXPECT_TRUE(registration::names_explorer(*seen_by_explorer)) << *seen_by_explorer;
    EXPECT_EQ(registration::shell_value(w.registry, RegistryRoot::current_user), c.user) << "put back";
    EXPECT_EQ(registration::shell_value(w.registry, RegistryRoot::local_machine), c.machine)
        << "never written";
    EXPECT_TRUE(w.registry.string_values(RegistryRoot::current_user, registration::note_key).empty());
    EXPECT_EQ(w.registry.writes().empty(), !c.switched);
    if (c.switched) {
      EXPECT_EQ(w.clock.now() - before >= 10s, !c.window) << "waited for the window, or 10 s";
    }
  }
}

// A shell that dies after setting the value aside (the fatal hooks start Explorer and end):
// the next start, or the watchdog, puts it back.
TEST(StartExplorer, AValueSetAsideIsPutBackByTheNextStart) {
  test::SimWorld w;
  const std::string own = "\"C:\\Lumenor\\lumenor.exe\"";
  w.registry.set(RegistryRoot::current_user, registration::winlogon_key, {"Shell", own});
  ASSERT_TRUE(start_explorer(w.processes, w.registry));
  EXPECT_EQ(registration::shell_value(w.registry, RegistryRoot::current_user), "explorer.exe");
  ASSERT_TRUE(start_explorer(w.processes, w.registry));  // again before it was put back
  put_back_shell_value(w.registry);
  EXPECT_EQ(registration::shell_value(w.registry, RegistryRoot::current_user), own);
  EXPECT_TRUE(w.registry.string_values(RegistryRoot::current_user, registration::note_key).empty());
  put_back_shell_value(w.registry);  // nothing set aside: nothing written
  EXPECT_EQ(w.registry.writes().size(), 4u);
}

TEST(Registration, ExplorerCommandsAnswerWhetherTheyWorked) {
  test::SimWorld w;
  w.processes.add("explorer.exe", 4);
  EXPECT_EQ(dispatch(w.shell, "kill_explorer", Json::object()).value, true);
  EXPECT_EQ(dispatch(w.shell, "kill_explorer", Json::object()).value, false);  // none left
  EXPECT_EQ(dispatch(w.shell, "restore_explorer", Json::object()).value, true);
  EXPECT_EQ(dispatch(w.shell, "restore_explorer", Json::object()).value, true);  // no check
  const auto calls = w.processes.calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0],
            (sim::ProcessCall{"run", "taskkill", {"/F", "/IM", "explorer.exe"}, win::create_no_window}));
  EXPECT_EQ(calls[3], (sim::ProcessCall{"spawn", "explorer.exe", {}, win::create_no_window}));
  EXPECT_TRUE(w.processes.running("explorer.exe"));
}

}  // namespace
}  // namespace lumenor
