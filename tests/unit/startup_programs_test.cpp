#include "registration/startup_programs.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/command_line.h"
#include "support/fake_host.h"

namespace lumenor {
namespace {

using registration::SplitCommand;

// A logon as scripted by a sim world: values in every Run and RunOnce key, one disabled by Task
// Manager, shortcuts in both Startup folders (one disabled, one not a shortcut).
constexpr char kLogon[] = R"({
  "files": ["C:\\Program Files\\Sync\\sync.exe", "C:\\audio.exe", "C:\\chat.exe", "C:\\old32.exe",
            "C:\\install.exe", "C:\\cleanup.exe", "C:\\tray.exe", "C:\\note.exe", "C:\\common.exe"],
  "env": {"APPDATA": "C:\\Users\\me\\AppData\\Roaming", "ProgramData": "C:\\ProgramData",
          "ProgramFiles": "C:\\Program Files"},
  "registry": {"values": [
    {"root": "HKLM", "key": "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "name": "Audio",
     "data": "C:\\audio.exe /tray"},
    {"root": "HKLM", "key": "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "name": "Sync",
     "data": "%ProgramFiles%\\Sync\\sync.exe --background", "expand": true},
    {"root": "HKLM", "key": "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run", "name": "Old",
     "data": "\"C:\\old32.exe\""},
    {"root": "HKCU", "key": "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "name": "Chat",
     "data": "\"C:\\chat.exe\" --minimized \"a b\""},
    {"root": "HKCU", "key": "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "name": "Off",
     "data": "C:\\off.exe"},
    {"root": "HKCU", "key": "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run",
     "name": "Off", "binary": [3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]},
    {"root": "HKCU", "key": "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run",
     "name": "Chat", "binary": [2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]},
    {"root": "HKLM", "key": "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "name": "Install",
     "data": "C:\\install.exe /finish"},
    {"root": "HKCU", "key": "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "name": "!Cleanup",
     "data": "C:\\cleanup.exe"},
    {"root": "HKCU", "key": "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "name": "!Missing",
     "data": "C:\\missing.exe"},
    {"root": "HKCU", "key": "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder",
     "name": "Off.lnk", "binary": [3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]}
  ]},
  "shortcuts": [
    {"folder": "C:\\Users\\me\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup",
     "file": "Tray.lnk", "target": "C:\\tray.exe", "args": "-q"},
    {"folder": "C:\\Users\\me\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup",
     "file": "Off.lnk", "target": "C:\\note.exe"},
    {"folder": "C:\\Users\\me\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup",
     "file": "desktop.ini", "target": "C:\\note.exe"},
    {"folder": "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Startup",
     "file": "Common.lnk", "target": "C:\\common.exe"}
  ]
})";

std::vector<sim::ProcessCall> spawns(sim::SimProcesses& processes) {
  std::vector<sim::ProcessCall> out;
  for (const sim::ProcessCall& c : processes.calls())
    if (c.fn == "spawn") out.push_back(c);
  return out;
}

TEST(StartupPrograms, RunThenRunOnceThenStartupFoldersInOrderSkippingTheDisabled) {
  test::SimWorld w;
  ASSERT_EQ(w.load_world(kLogon), std::nullopt);
  const auto starts = registration::run_startup_programs(w.shell.platform);

  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"C:\\audio.exe", {"/tray"}},
      {"C:\\Program Files\\Sync\\sync.exe", {"--background"}},
      {"C:\\old32.exe", {}},
      {"C:\\chat.exe", {"--minimized", "a b"}},
      {"C:\\install.exe", {"/finish"}},
      {"C:\\cleanup.exe", {}},
      {"C:\\missing.exe", {}},
      {"C:\\tray.exe", {"-q"}},
      {"C:\\common.exe", {}},
  };
  const auto made = spawns(w.processes);
  ASSERT_EQ(made.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(made[i].exe, expected[i].first) << i;
    EXPECT_EQ(made[i].args, expected[i].second) << i;
  }
  ASSERT_EQ(starts.size(), expected.size());
  EXPECT_EQ(starts[6].name, "!Missing");
  EXPECT_FALSE(starts[6].started.ok()) << "a program that is not there is a failure, noted";
  EXPECT_TRUE(starts[7].started.ok());
  EXPECT_EQ(starts[7].source,
            "C:\\Users\\me\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup");

  // RunOnce: the plain value deleted before its start, the "!" one after it started; the one
  // whose program did not start is kept for the next logon.
  EXPECT_EQ(w.registry.deletions(),
            (std::vector<std::string>{"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\Install",
                                      "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\!Cleanup"}));
  const auto left = w.registry.string_values(RegistryRoot::current_user, registration::run_once_key);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].name, "!Missing");
}

TEST(StartupPrograms, OncePerLogonSession) {
  test::SimWorld w;
  EXPECT_TRUE(registration::claim_logon_session(w.registry, "0000000000012345"));
  EXPECT_FALSE(registration::claim_logon_session(w.registry, "0000000000012345")) << "the shell restarted";
  EXPECT_TRUE(registration::claim_logon_session(w.registry, "00000000000abcde")) << "another logon";
  EXPECT_FALSE(registration::claim_logon_session(w.registry, std::nullopt)) << "no id: never twice";
  w.registry.refuse_open(RegistryRoot::current_user);
  EXPECT_FALSE(registration::claim_logon_session(w.registry, "0000000000fedcba"));
}

TEST(StartupPrograms, TheLogonDutiesStartTheProgramsOnlyAtTheFirstStartOfTheSession) {
  test::SimWorld w;
  ASSERT_EQ(w.load_world(kLogon), std::nullopt);
  registration::start_logon_duties(w.shell.platform, "42").join();
  const std::size_t first = spawns(w.processes).size();
  EXPECT_EQ(first, 9u);
  // A restart within the session (the marker is in the registry, which outlives the shell).
  registration::start_logon_duties(w.shell.platform, "42").join();
  EXPECT_EQ(spawns(w.processes).size(), first);
}

TEST(StartupPrograms, RunCommandsSplitAsCreateProcessReadsThem) {
  const std::set<std::string> files = {"C:\\Program Files\\App\\app.exe", "C:\\Tools\\run"};
  const auto exists = [&](const std::string& p) { return files.count(p) > 0; };
  struct Case {
    const char* line;
    SplitCommand split;
  };
  const Case cases[] = {
      {"\"C:\\Program Files\\App\\app.exe\" -a", {"C:\\Program Files\\App\\app.exe", {"-a"}}},
      {"C:\\Program Files\\App\\app.exe -a \"b c\"", {"C:\\Program Files\\App\\app.exe", {"-a", "b c"}}},
      {"C:\\Program Files\\App\\app.exe", {"C:\\Program Files\\App\\app.exe", {}}},
      {"C:\\Tools\\run x", {"C:\\Tools\\run", {"x"}}},
      {"C:\\Tools\\run.exe-less", {"C:\\Tools\\run.exe-less", {}}},
      {"unknown.exe /s", {"unknown.exe", {"/s"}}},
      {"  \"unclosed path", {"unclosed path", {}}},
      {"rundll32.exe a.dll,Entry \"x\\\"y\" z\\\\\"w\"", {"rundll32.exe", {"a.dll,Entry", "x\"y", "z\\w"}}},
      {"", {"", {}}},
  };
  for (const Case& c : cases) EXPECT_EQ(registration::split_run_command(c.line, exists), c.split) << c.line;
}

TEST(StartupPrograms, ReferencesExpandFromTheEnvironment) {
  test::SimWorld w;
  w.environment.set("ProgramFiles", "C:\\Program Files");
  const std::pair<const char*, const char*> cases[] = {
      {"%ProgramFiles%\\a.exe", "C:\\Program Files\\a.exe"},
      {"%NOPE%\\a.exe", "%NOPE%\\a.exe"},
      {"50% off %ProgramFiles%", "50% off C:\\Program Files"},
      {"%%", "%%"},
      {"a%", "a%"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(registration::expand_references(in, w.environment), out) << in;
}

TEST(StartupPrograms, DisabledIsAFirstByteOfThree) {
  using Bytes = std::optional<std::vector<std::uint8_t>>;
  EXPECT_TRUE(registration::disabled(Bytes{{3, 0, 0}}));
  EXPECT_FALSE(registration::disabled(Bytes{{2, 0, 0}}));
  EXPECT_FALSE(registration::disabled(Bytes{{6}}));
  EXPECT_FALSE(registration::disabled(Bytes{std::vector<std::uint8_t>{}}));
  EXPECT_FALSE(registration::disabled(std::nullopt));
}

}  // namespace
}  // namespace lumenor
