// Status, files and registration through the real program over the bridge, on the sim
// platform and this machine's file system.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/ui_address.h"
#include "support/wait.h"
#include "support/ws_client.h"

namespace lumenor {
namespace {

using test::WsClient;

// Starts the real program for each test with a temporary directory as its user profile, then
// connects a client with the port and token from the line the program prints. The members are
// destroyed in reverse order, so the client goes first, then the process, and the directory it was
// using last.
class RunningShellSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_ = std::make_unique<test::ChildProcess>(
        std::vector<std::string>{LUMENOR_BINARY, "--no-browser"},
        std::map<std::string, std::string>{{"USERPROFILE", home_.path.string()}, {"SPDLOG_LEVEL", "off"}});
    // The first line printed has to be the UI address; any output before it would make the parse
    // fail.
    const std::string line = shell_->read_line();
    const auto ui = test::parse_ui_line(line);
    // A fatal failure in SetUp keeps the test body from running, so no test gets to use a client_
    // that is still null.
    ASSERT_TRUE(ui) << line;
    client_ = std::make_unique<WsClient>(ui->port, ui->token);
  }

  test::TempDir home_;
  std::unique_ptr<test::ChildProcess> shell_;
  std::unique_ptr<WsClient> client_;
};

TEST_F(RunningShellSystem, ListsSortedAndRefusesTextThatIsNotUtf8) {
  const auto dir = home_.path / "docs";
  test::write_text(dir / "b.txt", "b");
  test::write_text(dir / "A.txt", "a");
  // create_directory makes a single level, so docs must already exist from the writes above.
  std::filesystem::create_directory(dir / "zeta");
  // In UTF-8 the byte E9 opens a three-byte sequence. Here the text ends right after it, which
  // makes the file invalid.
  test::write_text(dir / "latin1.txt", "caf\xE9");

  const Json listed = client_->call(1, "list_dir", {{"path", dir.string()}})["ok"];
  std::vector<std::string> names;
  for (const Json& e : listed) names.push_back(e["name"]);
  // The directory comes first although its name sorts last; the files follow by name, not in the
  // order they were written.
  EXPECT_EQ(names, (std::vector<std::string>{"zeta", "A.txt", "b.txt", "latin1.txt"}));
  EXPECT_EQ(listed[0], Json({{"name", "zeta"}, {"path", (dir / "zeta").string()}, {"is_dir", true}}));
  EXPECT_EQ(client_->call(2, "read_file", {{"path", (dir / "latin1.txt").string()}})["err"],
            "stream did not contain valid UTF-8");
  EXPECT_EQ(client_->call(3, "write_file", {{"path", (dir / "new.txt").string()}, {"content", "hi"}})["ok"],
            nullptr);
  // The write answers null, so it is this read that shows the content reached the file.
  EXPECT_EQ(client_->call(4, "read_file", {{"path", (dir / "new.txt").string()}})["ok"], "hi");
}

TEST_F(RunningShellSystem, SettersShowInTheNextStatus) {
  const Json before = client_->call(1, "system_status")["ok"];
  std::vector<std::string> keys;
  for (const auto& item : before.items()) keys.push_back(item.key());
  // Compared as a list, so a field that moves fails the test just as a missing one does.
  EXPECT_EQ(keys, (std::vector<std::string>{"time", "date", "volume", "muted", "brightness", "bluetooth_on",
                                            "wifi_ssid", "wifi_connected"}));
  EXPECT_TRUE(std::regex_match(before["time"].get<std::string>(), std::regex(R"(\d\d:\d\d:\d\d)")));
  EXPECT_TRUE(std::regex_match(before["date"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\d (Mon|Tue|Wed|Thu|Fri|Sat|Sun))")));
  // No PowerShell on the sim: the brightness is unknown until set.
  EXPECT_EQ(before["brightness"], 255);

  EXPECT_EQ(client_->call(2, "set_volume", {{"v", 1.7}})["ok"], nullptr);
  // 1.7 is clamped to full volume instead of being refused.
  EXPECT_EQ(client_->call(3, "system_status")["ok"]["volume"], 1);
  EXPECT_EQ(client_->call(4, "set_brightness", {{"v", 250}})["ok"], nullptr);
  // 100 proves the cache: a query would still find no PowerShell and answer 255.
  EXPECT_EQ(client_->call(5, "system_status")["ok"]["brightness"], 100);
  EXPECT_EQ(client_->call(6, "is_running_as_shell")["ok"], false);
}

TEST(SystemOnSimWorld, ScriptedControlsShortcutsAndARegistryWithoutAdministratorRights) {
  test::TempDir home;
  test::write_text(home.path / "world.json", R"({
    "system": {"audio": {"volume": 0.4, "muted": true}, "bluetooth": true, "brightness": "57\r\n",
               "netsh": "    SSID                   : Home Net\r\n    BSSID                  : aa:bb\r\n"},
    "shortcuts": [
      {"folder": "C:\\Users\\Public\\Desktop", "file": "Tool.lnk", "target": "%windir%\\tool.exe", "args": "-v",
       "icon": {"width": 2, "height": 1, "rgba": [0, 120, 215, 255]}},
      {"folder": "C:\\Users\\Public\\Desktop", "file": "Broken.lnk", "damaged": true}
    ],
    "registry": {"hklm_writable": false}
  })");
  test::ChildProcess shell(
      {LUMENOR_BINARY, "--no-browser", "--sim-world", (home.path / "world.json").string()},
      {{"USERPROFILE", home.path.string()}, {"SPDLOG_LEVEL", "off"}});
  const std::string line = shell.read_line();
  const auto ui = test::parse_ui_line(line);
  ASSERT_TRUE(ui) << line;
  WsClient client(ui->port, ui->token);

  // The first call starts the probes; a later one answers what both found (255: no brightness
  // known yet). Each probe ends on its own, so one may answer long before the other.
  Json status;
  EXPECT_TRUE(test::wait_until(
      [&] {
        status = client.call(1, "system_status")["ok"];
        return status["wifi_ssid"] != "" && status["brightness"] != 255;
      },
      "system_status to answer what both probes found"));
  EXPECT_DOUBLE_EQ(status["volume"].get<double>(), 0.4);
  EXPECT_EQ(status["muted"], true);
  EXPECT_EQ(status["brightness"], 57);
  EXPECT_EQ(status["bluetooth_on"], true);
  EXPECT_EQ(status["wifi_ssid"], "Home Net");
  EXPECT_EQ(status["wifi_connected"], true);

  const Json shortcuts = client.call(2, "list_shortcuts")["ok"];
  ASSERT_EQ(shortcuts.size(), 1u) << shortcuts.dump();
  EXPECT_EQ(shortcuts[0]["name"], "Tool");
  EXPECT_EQ(shortcuts[0]["target"], "%windir%\\tool.exe");
  EXPECT_EQ(shortcuts[0]["args"], "-v");
  EXPECT_EQ(shortcuts[0]["icon"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);

  // The user's own value: no administrator rights needed.
  EXPECT_EQ(client.call(3, "install_shell", {{"exe", "C:\\Lumenor\\lumenor.exe"}})["ok"], nullptr);
  EXPECT_EQ(client.call(4, "is_running_as_shell")["ok"], false);
}

}  // namespace
}  // namespace lumenor
