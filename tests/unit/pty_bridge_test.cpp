// Terminals of the real program over the bridge, as the UI drives them.
#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/ui_address.h"
#include "support/wait.h"
#include "support/ws_client.h"
#include "text/base64.h"

namespace lumenor {
namespace {

// A UI's view of one terminal: the answers to its calls and the session's output.
class Terminal {
 public:
  explicit Terminal(test::WsClient& client) : client_(client) {}

  Json call(const std::string& cmd, const Json& args) {
    const std::int64_t id = ++last_id_;
    client_.send(Json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
    for (;;) {
      const Json message = Json::parse(client_.receive());
      if (message.contains("id") && message["id"] == id) return message;
      take(message);
    }
  }
  // Reads messages until the output contains text; acks all it has read first when asked to.
  ::testing::AssertionResult read_until(const std::string& text, bool ack) {
    return test::wait_until(
        [&] {
          if (output.find(text) != std::string::npos) return true;
          if (ack && output.size() > acked_) {
            const Json args = {{"id", session}, {"bytes", output.size() - acked_}};
            client_.send(Json{{"id", ++last_id_}, {"cmd", "pty_ack"}, {"args", args}}.dump());
            acked_ = output.size();
          }
          take(Json::parse(client_.receive()));
          return false;
        },
        "the terminal to print " + text, test::wait_limit, {});
  }
  // Reads until at least n bytes of output have come.
  void read_bytes(std::size_t n) {
    while (output.size() < n) take(Json::parse(client_.receive()));
  }

  std::uint32_t session = 0;
  std::string output;

 private:
  void take(const Json& message) {
    if (message.value("event", "") != "pty-data" || message["payload"]["id"] != session) return;
    output += base64::decode(message["payload"]["data"].get<std::string>()).value();
  }

  test::WsClient& client_;
  std::int64_t last_id_ = 0;
  std::size_t acked_ = 0;
};

TEST(PtyOverTheBridge, DashboardTerminalEchoesAndYesNeitherFloodsNorBlocksCtrlC) {
  test::TempDir home;
  test::ChildProcess shell(
      {LUMENOR_BINARY, "--no-browser"},
      {{"USERPROFILE", home.path.string()}, {"SPDLOG_LEVEL", "off"}, {"SHELL", "/bin/sh"}});
  const std::string line = shell.read_line();
  const auto ui = test::parse_ui_line(line);
  ASSERT_TRUE(ui) << line;
  test::WsClient client(ui->port, ui->token);
  Terminal term(client);

  EXPECT_EQ(term.call("pty_spawn", {{"cmd", "powershell.exe"}, {"cols", 80}, {"rows", 24}}),
            (Json{{"id", 1}, {"ok", 1}}));
  term.session = 1;
  EXPECT_EQ(term.call("pty_write", {{"id", 1}, {"data", "echo typed-$((6*7))\r"}})["ok"], nullptr);
  ASSERT_TRUE(term.read_until("typed-42", true));

  EXPECT_EQ(term.call("pty_write", {{"id", 1}, {"data", "yes\r"}})["ok"], nullptr);
  // No acks from here: the backend stops after its high-water mark of 1 MiB.
  const std::size_t start = term.output.size();
  // (The prompt and the echo before it count as unacknowledged too.)
  term.read_bytes(start + (1u << 20) - 8192);
  for (int i = 0; i < 50; ++i)  // round trips, during which yes would print megabytes
    ASSERT_EQ(term.call("pty_resize", {{"id", 1}, {"cols", 80 + i % 2}, {"rows", 24}})["ok"], nullptr);
  EXPECT_LE(term.output.size() - start, (1u << 20) + 8192 + 4096);  // + what was unacked before

  EXPECT_EQ(term.call("pty_write", {{"id", 1}, {"data", "\x03"}})["ok"], nullptr);
  EXPECT_EQ(term.call("pty_write", {{"id", 1}, {"data", "echo done-$((6*7))\r"}})["ok"], nullptr);
  ASSERT_TRUE(term.read_until("done-42", true));
  EXPECT_EQ(term.call("pty_kill", {{"id", 1}})["ok"], nullptr);
  EXPECT_EQ(term.call("quit_app", Json::object())["ok"], nullptr);
  EXPECT_EQ(shell.wait(), 0);
}

TEST(PtyOverTheBridge, WritesToAProgramThatNeverReadsHoldNoWorkerAndKillEndsTheSession) {
  test::TempDir home;
  test::ChildProcess shell({LUMENOR_BINARY, "--no-browser"},
                           {{"USERPROFILE", home.path.string()}, {"SPDLOG_LEVEL", "off"}});
  const std::string line = shell.read_line();
  const auto ui = test::parse_ui_line(line);
  ASSERT_TRUE(ui) << line;
  test::WsClient client(ui->port, ui->token);
  Terminal term(client);
  const Json sh = {{"cmd", "sh"}, {"cols", 80}, {"rows", 24}};

  ASSERT_EQ(term.call("pty_spawn", sh), (Json{{"id", 1}, {"ok", 1}}));
  term.session = 1;
  const Json sleep = {{"id", 1}, {"data", "stty raw -echo; printf 'sleep''ing'; exec sleep 1000\r"}};
  ASSERT_EQ(term.call("pty_write", sleep)["ok"], nullptr);
  ASSERT_TRUE(term.read_until("sleeping", true));
  // Each write answers, none waits for the program, until its queue is full.
  const Json piece = {{"id", 1}, {"data", std::string(256 << 10, 'x')}};
  Json answer;
  for (int i = 0; i < 256 && !answer.contains("err"); ++i) answer = term.call("pty_write", piece);
  const std::string refused = answer.value("err", "");
  EXPECT_TRUE(refused.starts_with("write: input queue full (limit 1048576 bytes, ")) << answer.dump();

  // Commands that need a worker still find one: a second terminal starts and answers.
  ASSERT_EQ(term.call("pty_spawn", sh)["ok"], 2);
  term.session = 2;
  ASSERT_EQ(term.call("pty_write", {{"id", 2}, {"data", "echo other-$((6*7))\r"}})["ok"], nullptr);
  ASSERT_TRUE(term.read_until("other-42", true));

  EXPECT_EQ(term.call("pty_kill", {{"id", 1}})["ok"], nullptr);
  EXPECT_EQ(term.call("pty_write", {{"id", 1}, {"data", "x"}})["err"], "no pty session 1");
  EXPECT_EQ(term.call("quit_app", Json::object())["ok"], nullptr);
  EXPECT_EQ(shell.wait(), 0);
}

}  // namespace
}  // namespace lumenor
