#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <regex>
#include <thread>

#include "host/bridge/bridge_host.h"
#include "state/persistence.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/ws_client.h"

namespace lumenor {
namespace {

using test::WsClient;

// The real program, started as a user would, on the sim platform.
class RunningShell : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_ = std::make_unique<test::ChildProcess>(
        std::vector<std::string>{LUMENOR_BINARY, "--no-browser", "--token-file",
                                 (home_.path / "token").string(), "--sim-dialog-answer",
                                 (home_.path / "dialog-answer").string()},
        std::map<std::string, std::string>{{"USERPROFILE", home_.path.string()}, {"SPDLOG_LEVEL", "off"}});
    const std::string line = shell_->read_line();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m,
                                 std::regex(R"(LUMENOR_UI=http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64}))")))
        << line;
    port_ = static_cast<std::uint16_t>(std::stoi(m[1]));
    token_ = m[2];
  }

  test::TempDir home_;
  std::unique_ptr<test::ChildProcess> shell_;
  std::uint16_t port_ = 0;
  std::string token_;
};

TEST_F(RunningShell, AnswersCommandsOverTheWebSocket) {
  EXPECT_EQ(test::read_text(home_.path / "token"), token_);
  const auto perms = std::filesystem::status(home_.path / "token").permissions();
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
  WsClient client(port_, token_);
  EXPECT_EQ(client.call(1, "workspace_current"), Json::parse(R"({"id":1,"ok":0})"));
  EXPECT_EQ(client.call(2, "Workspace_current"),
            Json::parse(R"({"id":2,"err":"Command Workspace_current not found"})"));
  client.send("not json");
  EXPECT_EQ(Json::parse(client.receive())["err"],
            "invalid request: expected {\"id\", \"cmd\", \"args\"} or {\"id\", \"dialog\"}");
  EXPECT_EQ(client.call(3, "quit_app"), Json::parse(R"({"id":3,"ok":null})"));
  EXPECT_EQ(shell_->wait(), 0);
}

TEST_F(RunningShell, WorkspacePageAndArgumentErrorsOverTheWire) {
  WsClient client(port_, token_);
  for (int i = 1; i <= 2; ++i) ASSERT_EQ(client.call(i, "workspace_create", {{"name", nullptr}})["ok"], i);
  EXPECT_EQ(client.call(3, "workspace_create", {{"name", nullptr}}), Json::parse(R"({"id":3,"ok":3})"));
  EXPECT_EQ(client.call(4, "workspace_list")["ok"][3],
            Json::parse(R"({"id":3,"name":"WORKSPACE-4","current_page":1,"window_count":0})"));
  const auto saved =
      persistence::parse_workspaces(test::read_text(home_.path / ".lumenor" / "workspaces.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->back(), (persistence::SavedWorkspace{3, "WORKSPACE-4", 1}));

  EXPECT_EQ(client.call(5, "set_current_page", {{"page", 5}})["err"], "page must be 1..=4");
  EXPECT_EQ(client.call(6, "task_view_select", {{"id", 9}})["err"], "workspace 9 not found");
  EXPECT_EQ(client.call(7, "set_current_page")["err"], "command set_current_page missing required key page");
  EXPECT_EQ(client.call(8, "set_current_page", {{"page", 256}})["err"],
            "invalid args `page` for command `set_current_page`: invalid value: integer `256`, expected u8");
  EXPECT_EQ(client.call(9, "move_custom_to_workspace", {{"sourceWs", 0}, {"index", 0}})["err"],
            "command move_custom_to_workspace missing required key pageId");

  // Events reach the client in the order they are emitted.
  client.send(R"({"id":10,"cmd":"workspace_switch","args":{"id":2}})");
  std::vector<Json> seen;
  while (seen.size() < 3) seen.push_back(Json::parse(client.receive()));
  EXPECT_EQ(seen[0], Json::parse(R"({"event":"workspace-changed","payload":2})"));
  EXPECT_EQ(seen[1], Json::parse(R"({"event":"page-changed","payload":1})"));
  EXPECT_EQ(seen[2], Json::parse(R"({"id":10,"ok":null})"));
}

TEST_F(RunningShell, OpenDialogAnswersWithTheScriptedPathOrNothing) {
  WsClient client(port_, token_);
  const Json request = {{"id", 1},
                        {"dialog",
                         {{"directory", false},
                          {"multiple", false},
                          {"filters", {{{"name", "程序"}, {"extensions", {"exe"}}}}}}}};
  client.send(request.dump());
  EXPECT_EQ(Json::parse(client.receive()),
            Json::parse(R"({"id":1,"ok":null})"));  // nothing scripted: cancelled
  test::write_text(home_.path / "dialog-answer", "C:\\Tools\\my.exe\n");
  client.send(request.dump());
  EXPECT_EQ(Json::parse(client.receive()), Json::parse(R"({"id":1,"ok":"C:\\Tools\\my.exe"})"));
}

TEST_F(RunningShell, RefusesUnprovenPeersWith403) {
  const std::string ipc = "/ipc?token=" + token_;
  const std::string port = std::to_string(port_);
  struct Case {
    WsClient::Handshake handshake;
    int status;
  };
  const Case cases[] = {
      {{"", ipc, std::nullopt}, 101},
      {{"localhost:" + port, ipc, "http://localhost:" + port}, 101},
      {{"", ipc, "http://127.0.0.1:" + port}, 101},
      {{"", "/ipc", std::nullopt}, 403},
      {{"", "/ipc?token=", std::nullopt}, 403},
      {{"", "/ipc?token=" + token_.substr(1) + "0", std::nullopt}, 403},
      {{"", "/ipc?token=" + token_ + "0", std::nullopt}, 403},
      {{"", "/other?token=" + token_, std::nullopt}, 403},
      {{"evil.example:" + port, ipc, std::nullopt}, 403},
      {{"127.0.0.1", ipc, std::nullopt}, 403},
      {{"", ipc, "http://evil.example"}, 403},
      {{"", ipc, "http://localhost:" + port}, 403},  // not the origin of the Host named
      {{"", ipc, "null"}, 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handshake.host + " " + c.handshake.target + " " + c.handshake.origin.value_or("-"));
    EXPECT_EQ(WsClient::upgrade_status(port_, c.handshake), c.status);
  }
}

TEST_F(RunningShell, ServesTheEmbeddedPageToTheLoopbackHostOnly) {
  const auto [status, body] = WsClient::get(port_, "/");
  EXPECT_EQ(status, 200);
  EXPECT_NE(body.find("<title>Lumenor</title>"), std::string::npos);
  EXPECT_EQ(WsClient::get(port_, "/index.html?x=1").first, 200);
  EXPECT_EQ(WsClient::get(port_, "/missing.js").first, 404);
  EXPECT_EQ(WsClient::get(port_, "/", "rebound.example:" + std::to_string(port_)).first, 403);
}

TEST_F(RunningShell, RefusesFramesAbove16MiB) {
  WsClient client(port_, token_);
  client.send(std::string(16u << 20, ' ') + "{}");
  EXPECT_ANY_THROW(client.receive());
  WsClient fresh(port_, token_);  // the server itself lives on
  EXPECT_EQ(fresh.call(1, "workspace_current")["ok"], 0);
}

// The host in-process, with a dispatch of our own.
TEST(BridgeHost, LongCommandsDoNotHoldUpOthersAndEventsKeepTheirOrder) {
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  bridge::BridgeHost host({0, "t0ken", std::nullopt, nullptr});
  host.serve([&](std::string_view name, const Json&) {
    if (name == "slow") {
      std::unique_lock lock(mutex);
      cv.wait(lock, [&] { return release; });
    }
    return Result::success(std::string(name));
  });
  WsClient client(host.port(), "t0ken");
  client.send(R"({"id":1,"cmd":"slow","args":{}})");
  EXPECT_EQ(client.call(2, "fast"), Json::parse(R"({"id":2,"ok":"fast"})"));

  std::thread emitter([&] {
    for (int i = 0; i < 200; ++i) host.emit("page-changed", i);
  });
  emitter.join();
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  int next = 0;
  bool slow_answered = false;
  while (next < 200 || !slow_answered) {
    const Json m = Json::parse(client.receive());
    if (m.contains("event")) {
      EXPECT_EQ(m, (Json{{"event", "page-changed"}, {"payload", next}}));
      ++next;
    } else {
      EXPECT_EQ(m, Json::parse(R"({"id":1,"ok":"slow"})"));
      slow_answered = true;
    }
  }
  host.stop();
}

}  // namespace
}  // namespace lumenor
