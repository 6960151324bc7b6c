/*
 * Runs the built program as a child process on a scripted simulated world and talks to it over a
 * WebSocket. The fixture writes the world files, start launches the program and connects with the
 * port and token taken from its first line of output, and quit ends a test by asking the program
 * to exit and expecting code 0.
 */
#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/ui_address.h"
#include "support/ws_client.h"

namespace lumenor {
namespace {

using test::WsClient;

// The real program on a scripted sim world: the editor installed, nothing else.
class ShellOnSimWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    test::write_text(home_.path / "world.json", R"({
      "files": ["C:\\Program Files\\Microsoft VS Code\\Code.exe"],
      "env": {"LOCALAPPDATA": "C:\\Users\\me\\AppData\\Local"},
      "programs": {"Code.exe": {"windows": [{"title": "proj - Visual Studio Code", "after_ms": 300}]}}})");
    test::write_text(home_.path / "empty.json", "{}");
  }
  // Must run before ok, err or quit, which use client_. The profile folder is the temporary home,
  // not the real user's.
  void start(const std::string& world) {
    shell_ = std::make_unique<test::ChildProcess>(
        std::vector<std::string>{LUMENOR_BINARY, "--no-browser", "--token-file",
                                 (home_.path / "token").string(), "--sim-world",
                                 (home_.path / world).string()},
        std::map<std::string, std::string>{{"USERPROFILE", home_.path.string()}, {"SPDLOG_LEVEL", "off"}});
    const std::string line = shell_->read_line();
    const auto ui = test::parse_ui_line(line);
    ASSERT_TRUE(ui) << line;
    client_ = std::make_unique<WsClient>(ui->port, ui->token);
  }
  Json ok(std::int64_t id, const std::string& cmd, const Json& args = Json::object()) {
    const Json answer = client_->call(id, cmd, args);
    EXPECT_TRUE(answer.contains("ok")) << cmd << ": " << answer.dump();
    // Null when the answer has no result, after the failure has been recorded.
    return answer.value("ok", Json());
  }
  // Gives an empty string when the answer carries no error, so comparing it with an expected
  // message then fails.
  std::string err(std::int64_t id, const std::string& cmd, const Json& args = Json::object()) {
    return client_->call(id, cmd, args).value("err", "");
  }
  void quit() {
    ok(99, "quit_app");
    EXPECT_EQ(shell_->wait(), 0);
  }

  // Declaration order matters: members are destroyed in reverse, so the client goes first, then
  // the process, and the folder with its files last.
  test::TempDir home_;
  std::unique_ptr<test::ChildProcess> shell_;
  std::unique_ptr<WsClient> client_;
};

// Kind names match exactly: WeChat is unknown, while qq is known but has nothing to start.
TEST_F(ShellOnSimWorld, NothingInstalled) {
  start("empty.json");
  EXPECT_EQ(ok(1, "detect_apps"), Json::parse(R"({"vscode":false,"wechat":false,"qq":false,"wecom":false})"));
  EXPECT_EQ(err(2, "ide_new", {{"folder", "D:\\work\\proj"}}), "VSCode (Code.exe) not found");
  EXPECT_EQ(err(3, "im_launch", {{"kind", "WeChat"}}), "unknown im kind: WeChat");
  EXPECT_EQ(err(4, "im_launch", {{"kind", "qq"}}),
            "qq not running and no path configured (set via im_set_paths)");
  EXPECT_EQ(ok(5, "ide_list"), Json::parse(R"({"list":[],"active":0})"));
  quit();
}

TEST_F(ShellOnSimWorld, OpensTheEditorOnAFolderAndTogglesTheImView) {
  start("world.json");
  EXPECT_EQ(ok(1, "detect_apps")["vscode"], true);
  const Json hwnd = ok(2, "ide_new", {{"folder", "D:\\work\\proj"}});
  ASSERT_TRUE(hwnd.is_number_unsigned());
  const Json list = ok(3, "ide_list");
  ASSERT_EQ(list["list"].size(), 1u);
  EXPECT_EQ(list["list"][0],
            Json({{"hwnd", hwnd}, {"folder", "D:\\work\\proj"}, {"title", "proj"}, {"workspace", 0}}));

  // Each event goes out before its command's answer.
  std::vector<Json> toggles;
  for (int id : {4, 5}) {
    // Sent by hand rather than through call, so that events ahead of the answer can be collected;
    // the first message with an id ends the wait.
    client_->send(Json{{"id", id}, {"cmd", "im_toggle"}, {"args", Json::object()}}.dump());
    for (Json m = Json::parse(client_->receive()); !m.contains("id"); m = Json::parse(client_->receive()))
      if (m.value("event", "") == "im-toggle") toggles.push_back(m["payload"]);
  }
  EXPECT_EQ(toggles, (std::vector<Json>{"wecom", "split"}));
  quit();
}

}  // namespace
}  // namespace lumenor
