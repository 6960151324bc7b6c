/*
 * Tests the bridge over real sockets, from two sides. The `RunningShell` tests start the built
 * program with a temporary home, take port and token from the first line it prints, and check what
 * a client sees. The `BridgeHost` tests run the host inside the test with a handler of their own,
 * which can block, throw or count, and compare the host's statistics. Where events matter, each
 * client first gets one answer, which shows that the server already counts it among the receivers.
 * Handlers are held by a flag under a mutex and a condition variable until the test lets them go.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <numeric>

#include <atomic>
#include <condition_variable>
#include <numeric>
#include <regex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "host/bridge/bridge_host.h"
#include "state/persistence.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/ui_address.h"
#include "support/wait.h"
#include "support/ws_client.h"

namespace lumenor {
namespace {

using test::WsClient;

// The real program, started as a user would, on the sim platform.
class RunningShell : public ::testing::Test {
 protected:
  // Each test gets a process and a home of its own. A fatal failure here makes GoogleTest skip the
  // test body, so the tests can rely on `port_` and `token_` being set.
  void SetUp() override {
    // The home is passed through USERPROFILE, so the state the program saves lands in the
    // temporary directory. The `dialog-answer` file is only named here; it does not exist until a
    // test writes it.
    shell_ = std::make_unique<test::ChildProcess>(
        std::vector<std::string>{LUMENOR_BINARY, "--no-browser", "--token-file",
                                 (home_.path / "token").string(), "--sim-dialog-answer",
                                 (home_.path / "dialog-answer").string()},
        std::map<std::string, std::string>{{"USERPROFILE", home_.path.string()}, {"SPDLOG_LEVEL", "off"}});
    // The port is known only from this line, so no client can connect before it has been read.
    const std::string line = shell_->read_line();
    const auto ui = test::parse_ui_line(line);
    ASSERT_TRUE(ui) << line;
    port_ = ui->port;
    token_ = ui->token;
  }

  // Declared before `shell_` and so destroyed after it: the process object goes first, then the
  // directory it works in.
  test::TempDir home_;
  std::unique_ptr<test::ChildProcess> shell_;
  std::uint16_t port_ = 0;
  std::string token_;
};

TEST_F(RunningShell, AnswersCommandsOverTheWebSocket) {
  EXPECT_EQ(test::read_text(home_.path / "token"), token_);
  const auto perms = std::filesystem::status(home_.path / "token").permissions();
  // Masks out the bits of group and others: mode 0600 leaves none, while 0640 would leave 040 and
  // fail.
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
  WsClient client(port_, token_);
  EXPECT_EQ(client.call(1, "workspace_current"), Json::parse(R"({"id":1,"ok":0})"));
  // Command names are matched with their case, and the error repeats the name as it was sent.
  EXPECT_EQ(client.call(2, "Workspace_current"),
            Json::parse(R"({"id":2,"err":"Command Workspace_current not found"})"));
  // A text that is no request gets an error and the connection stays open, as the next call on the
  // same client shows.
  client.send("not json");
  EXPECT_EQ(Json::parse(client.receive())["err"],
            "invalid request: expected {\"id\", \"cmd\", \"args\"} or {\"id\", \"dialog\"}");
  // The answer has to arrive before the process ends, and the exit status is that of a normal end.
  EXPECT_EQ(client.call(3, "quit_app"), Json::parse(R"({"id":3,"ok":null})"));
  EXPECT_EQ(shell_->wait(), 0);
}

TEST_F(RunningShell, TheInstanceIdStaysForTheRunAndChangesWithTheNextRun) {
  WsClient first(port_, token_);
  const Json id = first.call(1, "backend_instance")["ok"]["id"];
  ASSERT_TRUE(id.is_string());
  // The id is 32 lowercase hex digits. Only its form is fixed here; its value is compared between
  // connections and runs.
  EXPECT_TRUE(std::regex_match(id.get<std::string>(), std::regex("[0-9a-f]{32}"))) << id;
  WsClient reconnected(port_, token_);
  EXPECT_EQ(reconnected.call(1, "backend_instance")["ok"]["id"], id);

  // The second process gets another home, since the fixture's one is still running while the two
  // ids are compared.
  test::TempDir other_home;
  test::ChildProcess restarted({LUMENOR_BINARY, "--no-browser"},
                               {{"USERPROFILE", other_home.path.string()}, {"SPDLOG_LEVEL", "off"}});
  const auto ui = test::parse_ui_line(restarted.read_line());
  ASSERT_TRUE(ui);
  WsClient after_restart(ui->port, ui->token);
  EXPECT_NE(after_restart.call(1, "backend_instance")["ok"]["id"], id);
}

TEST_F(RunningShell, FifoAndHugeReadsAreRefusedAndTheShellAnswersOn) {
  const auto fifo = home_.path / "fifo";
  // Opening a FIFO for reading normally blocks until a writer appears, and here none ever does, so
  // a plain open would hang the command.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto zeros = home_.path / "zeros.bin";
  // The file is created empty and then stretched to 64 MiB, four times the limit, without writing
  // its contents.
  std::ofstream(zeros, std::ios::binary).close();
  std::filesystem::resize_file(zeros, 64u << 20);
  WsClient client(port_, token_);
  // More than a client's requests in flight at once: each must be answered, none may hold a worker.
  for (int i = 0; i < 40; ++i) {
    // Even ids ask for the FIFO and odd ids for the large file, so the id alone tells which error
    // belongs to an answer.
    client.send(Json{{"id", 2 * i}, {"cmd", "read_file"}, {"args", {{"path", fifo.string()}}}}.dump());
    client.send(Json{{"id", 2 * i + 1}, {"cmd", "read_file"}, {"args", {{"path", zeros.string()}}}}.dump());
  }
  for (int i = 0; i < 80; ++i) {
    // Answers may come in any order, so each is judged by its own id and not by its position.
    const Json answer = Json::parse(client.receive());
    EXPECT_EQ(answer["err"], answer["id"].get<int>() % 2 ? "file too large to open: 64 MiB (limit 16 MiB)"
                                                         : "cannot open a FIFO as a text file")
        << answer;
  }
  EXPECT_EQ(client.call(100, "workspace_current"), Json::parse(R"({"id":100,"ok":0})"));
}

TEST_F(RunningShell, WorkspacePageAndArgumentErrorsOverTheWire) {
  WsClient client(port_, token_);
  // Workspace 0 exists from the start, so the first one created gets id 1. Names count from one:
  // id 3 is `WORKSPACE-4`, at index 3 of the list.
  for (int i = 1; i <= 2; ++i) ASSERT_EQ(client.call(i, "workspace_create", {{"name", nullptr}})["ok"], i);
  EXPECT_EQ(client.call(3, "workspace_create", {{"name", nullptr}}), Json::parse(R"({"id":3,"ok":3})"));
  EXPECT_EQ(client.call(4, "workspace_list")["ok"][3],
            Json::parse(R"({"id":3,"name":"WORKSPACE-4","current_page":1,"window_count":0})"));
  // The file is read right after the answers, without waiting, so the new workspace has to be
  // saved by the time its creation is answered.
  const auto saved =
      persistence::parse_workspaces(test::read_text(home_.path / ".lumenor" / "workspaces.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->back(), (persistence::SavedWorkspace{3, "WORKSPACE-4", 1}));

  // Two different checks guard the page. 5 fits a u8 but lies outside 1 to 4, so the command
  // refuses it; 256 further down does not fit a u8 and fails while the arguments are read.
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
  // In nlohmann/json a braced list of pairs that start with a string becomes an object and other
  // lists become arrays, so `filters` is an array holding one object.
  const Json request = {{"id", 1},
                        {"dialog",
                         {{"directory", false},
                          {"multiple", false},
                          {"filters", {{{"name", "程序"}, {"extensions", {"exe"}}}}}}}};
  client.send(request.dump());
  EXPECT_EQ(Json::parse(client.receive()),
            Json::parse(R"({"id":1,"ok":null})"));  // nothing scripted: cancelled
  // The same request now finds a scripted path. The file is read for each dialog and not just at
  // the start, and its closing newline is not part of the answer.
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
  // Token, path, Host and Origin must all be right for the 101 that switches to WebSocket. The
  // wrong tokens are a missing one, an empty one, one of the right length and one with a character
  // too many. A missing Origin is accepted, but one that is present must match the Host, so
  // `localhost` passes only together with a `localhost` Host.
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

// The page is served without a token, and a query string does not change which file is found. What
// is checked is the Host header: a foreign name is refused even though the connection comes in
// over loopback.
TEST_F(RunningShell, ServesTheEmbeddedPageToTheLoopbackHostOnly) {
  const auto [status, body] = WsClient::get(port_, "/");
  EXPECT_EQ(status, 200);
  EXPECT_NE(body.find("<title>Lumenor</title>"), std::string::npos);
  EXPECT_EQ(WsClient::get(port_, "/index.html?x=1").first, 200);
  EXPECT_EQ(WsClient::get(port_, "/missing.js").first, 404);
  EXPECT_EQ(WsClient::get(port_, "/", "rebound.example:" + std::to_string(port_)).first, 403);
}

// The build's gzip copy of a file goes to a browser that takes gzip, the file itself to others.
TEST(BridgeAssets, TheGzipCopyGoesToClientsThatTakeIt) {
  bridge::Server::Options options;
  // The packed copy is the asset with the same path plus `.gz`. Its own content type must not
  // reach the client, which still gets `text/javascript`.
  options.assets = {{"/app.js", "text/javascript", "plain"},
                    {"/app.js.gz", "application/octet-stream", "packed"},
                    {"/index.html", "text/html", "<p>"}};
  bridge::Server server(std::move(options),
                        [](std::uint64_t, std::string, bridge::Server::Reply reply) { reply("{}"); });
  server.start();
  // Names are compared whole and without regard to case, so `x-gzip-like` is no match. A quality
  // of zero means refused, and an entry for gzip itself outweighs `*`, which is why `gzip;
  // q=0.000, *` gets the plain file.
  const struct {
    std::string accept;
    bool gzip;
  } cases[] = {
      {"", false},
      {"gzip", true},
      {"gzip, deflate, br, zstd", true},
      {"deflate,GZIP", true},
      {"br;q=1.0, gzip;q=0.5", true},
      {"gzip;q=0", false},
      {"gzip; q=0.000, *", false},
      {"*", true},
      {"*;q=0", false},
      {"identity", false},
      {"x-gzip-like", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accept);
    const auto answer = WsClient::fetch(server.port(), "/app.js", c.accept);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.content_type, "text/javascript");
    EXPECT_EQ(answer.body, c.gzip ? "packed" : "plain");
    EXPECT_EQ(answer.content_encoding, c.gzip ? "gzip" : "");
    // Sent with the plain body too, since a cache must know that either body depends on the
    // request's Accept-Encoding.
    EXPECT_EQ(answer.vary, "Accept-Encoding");
  }
  // A file without a copy is sent as it is.
  const auto page = WsClient::fetch(server.port(), "/", "gzip");
  EXPECT_EQ(page.body, "<p>");
  EXPECT_EQ(page.content_encoding, "");
  EXPECT_EQ(page.vary, "");
}

TEST_F(RunningShell, RefusesFramesAbove16MiB) {
  WsClient client(port_, token_);
  // Spaces before `{}` are valid JSON, so only the size can be at fault: two bytes over 16 MiB.
  // The receive throws because no answer comes on this connection.
  client.send(std::string(16u << 20, ' ') + "{}");
  EXPECT_ANY_THROW(client.receive());
  WsClient fresh(port_, token_);  // the server itself lives on
  EXPECT_EQ(fresh.call(1, "workspace_current")["ok"], 0);
}

// Each would take 128 MB once built; refused from its text, one after the other.
TEST_F(RunningShell, RefusesFramesOfMillionsOfValuesAndAnswersOn) {
  WsClient client(port_, token_);
  // The loop adds two bytes at a time and stops about 16 bytes short of 16 MiB, which leaves room
  // for the three closing ones. The frame thus passes the size limit with over eight million zeros
  // and is refused for its number of values.
  std::string frame = R"({"id":1,"cmd":"report_slot_rects","args":{"rects":[0)";
  while (frame.size() < (16u << 20) - 16) frame += ",0";
  frame += "]}}";
  // All three are sent before anything is read, so the later frames are already on their way while
  // the first is being refused.
  for (int i = 0; i < 3; ++i) client.send(frame);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Json::parse(client.receive()),
              Json::parse(R"({"id":1,"err":"invalid request: more than 262144 values"})"));
  EXPECT_EQ(client.call(2, "workspace_current")["ok"], 0);
}

TEST_F(RunningShell, RefusesDeepNestingAndAnswersOn) {
  WsClient client(port_, token_);
  // This is 95,000 bytes, far below the frame limit, so the depth alone decides.
  const std::string deep = std::string(47'500, '[') + std::string(47'500, ']');
  struct Case {
    std::string message;
    Json id;
  };
  // The deep part stands in turn as the arguments, the id, a value inside the arguments and a
  // dialog's filters. Only where it is the id does the answer carry null.
  const Case cases[] = {
      {R"({"id":1,"cmd":"workspace_current","args":)" + deep + "}", 1},
      {R"({"id":)" + deep + R"(,"cmd":"workspace_current"})", nullptr},
      {R"({"id":2,"cmd":"workspace_rename","args":{"id":0,"name":)" + deep + "}}", 2},
      {R"({"id":3,"dialog":{"filters":)" + deep + "}}", 3},
  };
  for (const Case& c : cases) {
    client.send(c.message);
    EXPECT_EQ(Json::parse(client.receive()),
              (Json{{"id", c.id}, {"err", "invalid request: nested deeper than 128 levels"}}));
  }
  EXPECT_EQ(client.call(4, "workspace_current"), Json::parse(R"({"id":4,"ok":0})"));
}

TEST_F(RunningShell, MalformedDialogRequestsAreAnsweredWithAnError) {
  WsClient client(port_, token_);
  for (const char* dialog : {R"({"directory":"yes"})", R"({"directory":null})", "null", R"({"filters":7})"}) {
    SCOPED_TRACE(dialog);
    client.send(std::string(R"({"id":5,"dialog":)") + dialog + "}");
    const Json answer = Json::parse(client.receive());
    EXPECT_EQ(answer["id"], 5);
    // Only the prefix is compared here, since the exact reasons belong to the decoder. What counts
    // is that each request is answered under its id and the connection goes on.
    EXPECT_TRUE(answer["err"].get<std::string>().starts_with("invalid dialog request: ")) << answer;
  }
  EXPECT_EQ(client.call(6, "workspace_current"), Json::parse(R"({"id":6,"ok":0})"));
}

TEST(RunningShellWithFewDescriptors, AcceptsAgainOnceDescriptorsAreFree) {
  test::TempDir home;
  // The shell gets 48 descriptors; 200 connections leave accept() failing with EMFILE.
  test::ChildProcess shell({"/bin/sh", "-c", "ulimit -n 48 && exec \"$0\" \"$@\"", LUMENOR_BINARY,
                            "--no-browser", "--token-file", (home.path / "token").string()},
                           {{"USERPROFILE", home.path.string()}, {"SPDLOG_LEVEL", "off"}});
  const std::string line = shell.read_line();
  const auto ui = test::parse_ui_line(line);
  ASSERT_TRUE(ui) << line;
  const auto port = ui->port;
  const std::string token = ui->token;
  {
    // The connections live only in this block. Leaving it closes them all, which is what frees the
    // server's descriptors again.
    std::vector<std::unique_ptr<test::TcpConnection>> flood;
    for (int i = 0; i < 200; ++i) flood.push_back(std::make_unique<test::TcpConnection>(port));
  }
  // The client connects after the flood, so it gets an answer only if the server went back to
  // accepting after the failures.
  WsClient client(port, token);
  EXPECT_EQ(client.call(1, "workspace_current"), Json::parse(R"({"id":1,"ok":0})"));
}

// The host in-process, with a dispatch of our own.
TEST(BridgeHost, LongCommandsDoNotHoldUpOthersAndEventsKeepTheirOrder) {
  // These are declared before the host and so outlive it, as the handler uses them by reference.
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
  // The slow command is still blocked here, so getting this answer as the first message proves
  // that it does not hold up the next one.
  EXPECT_EQ(client.call(2, "fast"), Json::parse(R"({"id":2,"ok":"fast"})"));

  std::thread emitter([&] {
    for (int i = 0; i < 200; ++i) host.emit("page-changed", i);
  });
  // All 200 events are emitted while the slow command is still held, so emitting does not wait for
  // it either.
  emitter.join();
  {
    // The flag is set under the mutex the waiting handler uses. Otherwise the change could fall
    // between its check and its sleep, and the wake-up would be lost.
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  int next = 0;
  bool slow_answered = false;
  // The slow answer may come at any point among the events, but the events must count up without a
  // gap.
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

// A client that asks for binary frames gets a message's binary form where it has one, and a
// text answered in a binary frame; other events and answers, and every other client, stay
// text, in one order.
TEST(BridgeHost, BinaryFramesGoOnlyToTheClientsThatAskForThem) {
  bridge::BridgeHost host({0, "t0ken", std::nullopt, nullptr});
  host.serve([](std::string_view name, const Json&) -> Result {
    if (name == "count") return Result::success(5);
    if (name == "fail") return Error{"failed"};
    return Result::success(std::string(name));
  });
  WsClient text(host.port(), "t0ken");
  WsClient binary(host.port(), "t0ken", "&frames=binary");
  WsClient other_value(host.port(), "t0ken", "&frames=text");
  // Each client needs an answer before the first emit, or the server might not have it among the
  // receivers yet and it would miss events.
  for (WsClient* c : {&text, &binary, &other_value}) ASSERT_EQ(c->call(0, "count")["ok"], 5);
  // The length is given because the bytes contain NULs. It matches the JSON form: `02 00 00 00` is
  // the id 2 in little-endian order, and `/wA=` is Base64 for the bytes FF 00.
  const std::string frame("\x01\x02\x00\x00\x00\xff\x00", 7);
  host.emit_message(R"({"event":"pty-data","payload":{"id":2,"data":"/wA="}})", frame);
  host.emit("page-changed", 3);
  // With an empty binary form the message goes out as text, even to the client that asked for
  // binary frames.
  host.emit_message(R"({"event":"wm-resize","payload":null})", "");
  const WsClient::Frame pty_event{R"({"event":"pty-data","payload":{"id":2,"data":"/wA="}})", false};
  const WsClient::Frame text_answer{R"({"id":"a1","ok":"ab\"c"})", false};
  const struct {
    WsClient* client;
    WsClient::Frame output, answer;
  } cases[] = {
      {&text, pty_event, text_answer},
      {&binary, {frame, true}, {std::string("\x02\x04\x00\x00\x00\"a1\"ab\"c", 13), true}},
      {&other_value, pty_event, text_answer},
  };
  for (const auto& c : cases) {
    const auto expect_frame = [&](const WsClient::Frame& expected) {
      const WsClient::Frame f = c.client->receive_frame();
      EXPECT_EQ(f.data, expected.data);
      EXPECT_EQ(f.binary, expected.binary);
    };
    expect_frame(c.output);
    expect_frame({R"({"event":"page-changed","payload":3})", false});
    expect_frame({R"({"event":"wm-resize","payload":null})", false});
    c.client->send(R"({"id":"a1","cmd":"ab\"c","args":{}})");
    expect_frame(c.answer);
    // A number and an error have no binary form and are answered as text, which `call` can read on
    // each of the three clients.
    for (const char* other : {"count", "fail"}) {
      const Json answer = c.client->call(2, other);
      EXPECT_EQ(answer.contains("ok") ? answer["ok"] : answer["err"],
                other == std::string("count") ? Json(5) : Json("failed"));
    }
  }
  host.stop();
}

// Binary frames of one stream that wait behind a write go as one, up to 64 KiB: the bytes of
// each stream arrive whole and in order, and never pass a frame of another stream.
TEST(BridgeHost, WaitingBinaryFramesOfOneStreamAreMergedInOrder) {
  bridge::BridgeHost host({0, "t0ken", std::nullopt, nullptr});
  host.serve([](std::string_view, const Json&) { return Result::success(5); });
  WsClient client(host.port(), "t0ken", "&frames=binary");
  ASSERT_EQ(client.call(0, "count")["ok"], 5);
  // 16 MiB, far more than the socket buffers hold, so most frames wait.
  constexpr int kFrames = 2048;
  std::vector<std::pair<std::string, std::string>> sent;  // (stream head, bytes), runs merged
  for (int i = 0; i < kFrames; ++i) {
    const std::string head =
        std::string("\x01", 1) + (i % 16 == 15 ? std::string("\x03\0\0\0", 4) : std::string("\x02\0\0\0", 4));
    std::string bytes(8192, static_cast<char>('a' + i % 26));
    // The frame's number overwrites the first letters without changing the length, so a lost,
    // doubled or swapped frame shows in the bytes.
    bytes.replace(0, std::to_string(i).size(), std::to_string(i));
    host.emit_message(R"({"event":"wm-resize","payload":null})", head + bytes);
    // Runs of one stream are joined here and on the receiving side, so the comparison does not
    // depend on where the server cut its frames.
    if (!sent.empty() && sent.back().first == head)
      sent.back().second += bytes;
    else
      sent.emplace_back(head, bytes);
  }
  std::vector<std::pair<std::string, std::string>> received;
  std::size_t bytes = 0, frames = 0;
  while (bytes < kFrames * 8192u) {
    const WsClient::Frame f = client.receive_frame();
    ASSERT_TRUE(f.binary);
    ASSERT_GT(f.data.size(), 5u);
    // The limit is on the payload, and the five bytes of the head come on top. Eight of the frames
    // sent above fill it exactly.
    EXPECT_LE(f.data.size(), 5u + 64 * 1024);
    ++frames;
    bytes += f.data.size() - 5;
    const std::string head = f.data.substr(0, 5);
    if (!received.empty() && received.back().first == head)
      received.back().second += f.data.substr(5);
    else
      received.emplace_back(head, f.data.substr(5));
  }
  // Compared inside EXPECT_TRUE, so a failure does not print 16 MiB of data.
  EXPECT_TRUE(received == sent);
  // Without this the test would also pass if nothing were merged.
  EXPECT_LT(frames, static_cast<std::size_t>(kFrames));
  host.stop();
}

TEST(BridgeHost, AClientThatDoesNotReadIsClosedWhileOthersGoOn) {
  constexpr std::size_t kLimit = 1u << 20;
  enum class Backlog { events, answers };
  // A backlog can grow from events the client never asked for or from answers to its own requests;
  // both must count towards the same limit.
  for (const Backlog backlog : {Backlog::events, Backlog::answers}) {
    SCOPED_TRACE(backlog == Backlog::events ? "events" : "answers");
    bridge::BridgeHost host({.port = 0, .token = "t0ken", .limits = {.max_queued_bytes = kLimit}});
    host.serve([](std::string_view name, const Json&) {
      // A big answer is a quarter of the limit, so a few that wait are enough to reach it.
      return Result::success(name == "big" ? Json(std::string(kLimit / 4, 'x')) : Json("small"));
    });
    WsClient slow(host.port(), "t0ken");
    WsClient reader(host.port(), "t0ken");
    // An answer shows the server has the client among those events go to.
    ASSERT_EQ(slow.call(0, "small")["ok"], "small");
    ASSERT_EQ(reader.call(0, "small")["ok"], "small");
    // Stops at the first drop. 5000 events of 64 KiB would be over 300 MiB, so the bound only ends
    // a run in which no drop happens.
    for (int i = 0; i < 5000 && host.stats().dropped_slow == 0; ++i) {
      if (backlog == Backlog::events) {
        host.emit("blob", std::string(64 * 1024, 'e'));
        // The reader takes each event before the next is sent, so its own queue stays short and
        // only the slow client falls behind.
        ASSERT_EQ(Json::parse(reader.receive())["event"], "blob");
      } else if (i < 200) {  // 50 MiB of answers, far more than the socket buffers hold
        slow.send(R"({"id":1,"cmd":"big","args":{}})");
      }
    }
    ASSERT_TRUE(
        test::wait_until([&] { return host.stats().dropped_slow > 0; }, "host.stats().dropped_slow > 0"));
    // Exactly one drop: the client that reads must not be closed along with the slow one.
    EXPECT_EQ(host.stats().dropped_slow, 1u);
    // The peak must not pass the limit even for a moment, so it is not enough to drop the client
    // after queuing too much.
    EXPECT_LE(host.stats().peak_queued_bytes, kLimit);
    EXPECT_EQ(reader.call(2, "small"), Json::parse(R"({"id":2,"ok":"small"})"));

    // What the kernel still holds for the slow client, then the end of its connection.
    bool closed = false;
    // Data sent before the drop may still arrive, so the receive is repeated until it throws. The
    // bound keeps the loop from running on if the connection is never closed.
    for (int i = 0; i < 100'000 && !closed; ++i) {
      try {
        slow.receive();
      } catch (const std::exception&) {
        closed = true;
      }
    }
    EXPECT_TRUE(closed);
    // The dropped client must give back its place and its queued bytes, which leaves just the
    // reader's connection.
    EXPECT_TRUE(
        test::wait_until([&] { return host.stats().connections == 1 && host.stats().queued_bytes == 0; },
                         "host.stats().connections == 1 && host.stats().queued_bytes == 0"));
    host.stop();
  }
}

TEST(BridgeHost, PeersWithoutTheTokenGiveWayAndCannotKeepAClientOut) {
  // There are two separate bounds, four places for clients with the token and eight for peers that
  // have not shown it.
  bridge::BridgeHost host({.port = 0, .token = "t0ken", .limits = {.max_connections = 4, .max_unproven = 8}});
  host.serve([](std::string_view, const Json&) { return Result::success(1); });
  const WsClient::Handshake upgrade{"", "/ipc?token=t0ken", std::nullopt};
  std::vector<std::unique_ptr<test::TcpConnection>> idle;
  // These peers connect and send nothing. With room for eight, at least 292 of the 300 have to be
  // evicted.
  for (int i = 0; i < 300; ++i) idle.push_back(std::make_unique<test::TcpConnection>(host.port()));
  std::vector<std::unique_ptr<WsClient>> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(std::make_unique<WsClient>(host.port(), "t0ken"));
    EXPECT_EQ(clients.back()->call(1, "any"), Json::parse(R"({"id":1,"ok":1})"));
  }
  EXPECT_TRUE(idle.front()->closed_by_peer()) << "the oldest gave way";
  EXPECT_GE(host.stats().evicted, 300u - 8u);
  // Clients have places of their own, and a bound of their own.
  EXPECT_EQ(WsClient::upgrade_status(host.port(), upgrade), 503);
  // Checked before the polling below, whose attempts may be refused as well and would raise the
  // count.
  EXPECT_EQ(host.stats().refused, 1u);
  clients.pop_back();
  // Polled, because the server learns of the closed connection only a little after it is closed
  // here.
  ASSERT_TRUE(test::wait_until([&] { return WsClient::upgrade_status(host.port(), upgrade) == 101; },
                               "WsClient::upgrade_status(host.port(), upgrade) == 101"));
  host.stop();
}

TEST(BridgeHost, AClientsRequestsInFlightAreBounded) {
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  int running = 0, peak = 0;
  bridge::BridgeHost host({.port = 0, .token = "t0ken", .limits = {.max_in_flight = 3}});
  host.serve([&](std::string_view, const Json&) {
    std::unique_lock lock(mutex);
    // Counted under the mutex, so `peak` is the true number of handlers inside at one time.
    peak = std::max(peak, ++running);
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    --running;
    return Result::success(nullptr);
  });
  WsClient client(host.port(), "t0ken");
  for (int id = 0; id < 10; ++id) client.send(Json{{"id", id}, {"cmd", "wait"}}.dump());
  // Ten requests are sent and three fill the client's places. The server then has to stop reading
  // from this client, and does not answer the rest with errors.
  ASSERT_TRUE(
      test::wait_until([&] { return host.stats().paused_reads >= 1; }, "host.stats().paused_reads >= 1"));
  EXPECT_EQ(host.stats().in_flight, 3u);
  {
    std::unique_lock lock(mutex);
    // A request counts as in flight before its handler has to be running, so the test waits for
    // all three handlers. Released earlier, `peak` might stay below 3.
    cv.wait(lock, [&] { return running == 3; });
    release = true;
  }
  cv.notify_all();
  // The answers come from several workers in any order, so they are gathered by id.
  std::set<int> answered;
  while (answered.size() < 10) answered.insert(Json::parse(client.receive())["id"].get<int>());
  EXPECT_EQ(peak, 3);
  EXPECT_EQ(host.stats().in_flight, 0u);
  host.stop();
}

TEST(BridgeHost, AnswersWithAnErrorWhenNoWorkerCanStartOrACommandThrows) {
  // Atomic, because the test changes it while the host may read it on another thread.
  std::atomic<bool> workers_start = false;
  bridge::BridgeHost host(
      {.port = 0, .token = "t0ken", .workers = {.start_thread = [&](std::function<void()> body) {
                                      if (!workers_start)
                                        throw std::system_error(
                                            std::make_error_code(std::errc::resource_unavailable_try_again));
                                      return std::thread(std::move(body));
                                    }}});
  host.serve([](std::string_view name, const Json&) -> Result {
    if (name == "throws") throw std::runtime_error("broken");
    return Result::success(1);
  });
  WsClient client(host.port(), "t0ken");
  EXPECT_EQ(client.call(1, "any"),
            Json::parse(R"({"id":1,"err":"no worker thread could be started; try again"})"));
  // A dialog needs a worker as well and gets the same error under its own id.
  client.send(R"({"id":2,"dialog":{}})");
  EXPECT_EQ(Json::parse(client.receive()),
            Json::parse(R"({"id":2,"err":"no worker thread could be started; try again"})"));
  // A failed start must not stick: the next request tries again and finds a worker.
  workers_start = true;
  EXPECT_EQ(client.call(3, "any"), Json::parse(R"({"id":3,"ok":1})"));
  EXPECT_EQ(client.call(4, "throws"), Json::parse(R"({"id":4,"err":"command throws failed: broken"})"));
  host.stop();
}

TEST(BridgeHost, CommandsKnowTheirClientAndAClientThatLeavesIsReported) {
  bridge::BridgeHost host({.port = 0, .token = "t0ken"});
  std::mutex mutex;
  std::vector<std::uint64_t> gone;
  host.on_client_gone([&](std::uint64_t client) {
    std::lock_guard lock(mutex);
    gone.push_back(client);
  });
  // Each command answers with the id of the client it runs for, which lets the test see the host's
  // view of it.
  host.serve([&](std::string_view, const Json&) { return Result::success(host.current_client()); });
  // Held by pointer so that this client alone can be closed while the other stays connected.
  auto first = std::make_unique<WsClient>(host.port(), "t0ken");
  WsClient second(host.port(), "t0ken");
  const Json a = first->call(1, "who")["ok"], b = second.call(1, "who")["ok"];
  EXPECT_NE(a, 0);
  EXPECT_NE(b, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(first->call(2, "who")["ok"], a);
  EXPECT_EQ(host.current_client(), 0u) << "no client outside a command";
  first.reset();
  // The report comes on a thread of the host at some later time, hence the polling and the lock
  // around `gone`.
  ASSERT_TRUE(test::wait_until(
      [&] {
        std::lock_guard lock(mutex);
        return !gone.empty();
      },
      "!gone.empty()"));
  std::lock_guard lock(mutex);
  // Exactly one report, carrying the same id that the client's commands saw.
  EXPECT_EQ(gone, std::vector<std::uint64_t>{a.get<std::uint64_t>()});
  host.stop();
}

TEST(BridgeHost, CommandsThatNeverWaitAnswerWhileEveryWorkerWaits) {
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  // With at most two workers, five waiting commands occupy both and leave three in the queue. A
  // command named by `never_waits` must get through in spite of that.
  bridge::BridgeHost host({.port = 0,
                           .token = "t0ken",
                           .workers = {.core = 1, .cap = 2},
                           .never_waits = [](std::string_view name) { return name == "read_state"; }});
  host.serve([&](std::string_view name, const Json&) {
    if (name == "wait") {
      std::unique_lock lock(mutex);
      cv.wait(lock, [&] { return release; });
    }
    return Result::success(std::string(name));
  });
  WsClient busy(host.port(), "t0ken");
  for (int id = 0; id < 5; ++id) busy.send(Json{{"id", id}, {"cmd", "wait"}}.dump());
  // All five have to be taken in before the other client asks, or a free worker might simply
  // answer it.
  ASSERT_TRUE(test::wait_until([&] { return host.stats().in_flight == 5; }, "host.stats().in_flight == 5"));
  WsClient third(host.port(), "t0ken");
  EXPECT_EQ(third.call(1, "read_state"), Json::parse(R"({"id":1,"ok":"read_state"})"));
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Json::parse(busy.receive())["ok"], "wait");
  host.stop();
}

// No worker can start, so only a command answered on the I/O thread itself gets its value.
TEST(BridgeHost, CommandsAnsweredInlineNeedNoWorker) {
  // Starting a thread throws each time, so an answer that carries a value cannot have come from a
  // worker.
  bridge::BridgeHost host({.port = 0,
                           .token = "t0ken",
                           .workers = {.start_thread = [](std::function<void()>) -> std::thread {
                             throw std::system_error(
                                 std::make_error_code(std::errc::resource_unavailable_try_again));
                           }},
                           .answers_inline = [](std::string_view name) { return name == "read_state"; }});
  host.serve([&](std::string_view, const Json&) { return Result::success(host.current_client()); });
  WsClient client(host.port(), "t0ken");
  const Json first = client.call(1, "read_state");
  EXPECT_NE(first["ok"], 0) << "it knows its client, as on a worker";
  EXPECT_EQ(client.call(2, "other"),
            Json::parse(R"({"id":2,"err":"no worker thread could be started; try again"})"));
  // Many calls in a row check that inline answers keep the client's id and leave nothing counted
  // in flight.
  for (int id = 3; id < 100; ++id)
    EXPECT_EQ(client.call(id, "read_state"), (Json{{"id", id}, {"ok", first["ok"]}}));
  EXPECT_EQ(host.stats().in_flight, 0u);
  host.stop();
}

// A client's next read starts a little after its answer's write: requests sent all at once by
// a client that reads nothing until it has sent them all, with answers too big for the socket's
// buffers and events going out between them, are each answered once and in order (a read that
// waited for a write to end would wait for this client forever).
TEST(BridgeHost, PipelinedRequestsAreAllAnsweredWhileAnswersAndEventsAreWritten) {
  bridge::BridgeHost host(
      {.port = 0, .token = "t0ken", .answers_inline = [](std::string_view name) { return name == "big"; }});
  // A hundred answers of 256 KiB make 25 MiB, while the client reads nothing until its last
  // request is sent.
  const std::string big(256 * 1024, 'b');
  host.serve([&](std::string_view, const Json&) { return Result::success(big); });
  WsClient client(host.port(), "t0ken");
  client.call(-1, "big");  // answered once the client is among those the events go to
  constexpr int kRequests = 100, kEvents = 100;
  // Events come from another thread while the requests go out, so the two kinds of writing meet on
  // one connection.
  std::thread emitter([&] {
    for (int i = 0; i < kEvents; ++i) host.emit("tick", i);
  });
  for (int id = 0; id < kRequests; ++id)
    client.send(to_text(Json{{"id", id}, {"cmd", id % 2 ? "big" : "on_a_worker"}, {"args", Json::object()}}));
  emitter.join();
  std::vector<int> inline_answers, events;
  std::set<int> worker_answers;
  // Runs until both the answers and the events are complete, as they arrive mixed in no fixed
  // order.
  while (inline_answers.size() + worker_answers.size() < kRequests || events.size() < kEvents) {
    const Json message = Json::parse(client.receive());  // fails after its limit, naming no answer
    if (message.contains("event")) {
      events.push_back(message["payload"].get<int>());
      continue;
    }
    EXPECT_EQ(message["ok"], big);
    const int id = message["id"].get<int>();
    // Odd ids are answered inline and have to keep their order, so they go into a list. Even ids
    // run on workers and may overtake each other, so for them only a second answer is an error.
    if (id % 2)
      inline_answers.push_back(id);
    else
      EXPECT_TRUE(worker_answers.insert(id).second) << "answered twice: " << id;
  }
  std::vector<int> odd, counted(kEvents);
  for (int id = 1; id < kRequests; id += 2) odd.push_back(id);
  std::iota(counted.begin(), counted.end(), 0);
  // The expected list is 1, 3, 5 and so on up to 99; a missing, doubled or swapped inline answer
  // makes the lists differ.
  EXPECT_EQ(inline_answers, odd) << "the answers on the I/O thread keep the requests' order";
  EXPECT_EQ(events, counted);
  EXPECT_EQ(host.stats().in_flight, 0u);
  host.stop();
}

TEST(BridgeHost, EveryRequestIsAnsweredSoItsPlaceInFlightIsFreed) {
  bridge::BridgeHost host({.port = 0, .token = "t0ken", .limits = {.max_in_flight = 4}});
  host.serve([](std::string_view name, const Json&) -> Result {
    // An int is not a std::exception, so there is no reason to quote and the error ends after
    // `failed`.
    if (name == "throws_anything") throw 42;
    return Result::success(1);
  });
  WsClient client(host.port(), "t0ken");
  // Ten failures against a limit of four: if a throwing command kept its place, the fifth call
  // would never be answered.
  for (int id = 0; id < 10; ++id)
    EXPECT_EQ(client.call(id, "throws_anything"),
              (Json{{"id", id}, {"err", "command throws_anything failed"}}));
  EXPECT_EQ(client.call(10, "any"), Json::parse(R"({"id":10,"ok":1})"));
  EXPECT_EQ(host.stats().in_flight, 0u);
  host.stop();
}

// Window operations run on a thread of their own, in the order posted, never on the caller's
// (the main thread, which runs the UI). A stop does not wait for ever on a task held up by a
// hung window: it leaves that one behind and runs nothing after it.
TEST(BridgeHost, WindowTasksRunInOrderOnAThreadOfTheirOwnAndAStopLeavesAStuckOneBehind) {
  bridge::BridgeHost host({.port = 0, .token = "t0ken"});
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<int> order;
  std::set<std::thread::id> threads;
  for (int i = 0; i < 100; ++i)
    host.post_windows([&, i] {
      std::lock_guard lock(mutex);
      order.push_back(i);
      // The thread's id is noted by each task, so the set ends with one entry only if a single
      // thread ran them all.
      threads.insert(std::this_thread::get_id());
      cv.notify_all();
    });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return order.size() == 100; }))
        << "the window tasks ran";
  }
  std::vector<int> expected(100);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(order, expected);
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());

  bool stuck = false, released = false, finished = false, ran_after = false;
  // Stands for the hung window: it reports that it has started and then blocks until the test
  // releases it.
  host.post_windows([&] {
    std::unique_lock lock(mutex);
    stuck = true;
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
    finished = true;
    cv.notify_all();
  });
  // Queued behind the stuck task and never to run, neither during the stop nor once that task is
  // released.
  host.post_windows([&] { ran_after = true; });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return stuck; }))
        << "the stuck task started";
  }
  // The stop runs on a thread of its own so that its time can be limited. Called directly, a stop
  // that hangs would hang the test before the task could be released.
  auto stopped = std::async(std::launch::async, [&] { host.stop(); });
  const bool in_time = stopped.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  {
    std::unique_lock lock(mutex);
    // The task is released whatever the outcome above, and the test then waits for it to finish,
    // since it still uses the mutex and the flags of this function.
    released = true;
    cv.notify_all();
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return finished; }));
  }
  EXPECT_TRUE(in_time) << "the stop waited for the stuck window task";
  stopped.wait();
  EXPECT_FALSE(ran_after);
}

}  // namespace
}  // namespace lumenor
