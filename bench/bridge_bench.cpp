// One command round trip through the bridge, beside a bare WebSocket echo on the same
// server stack, so the cost of the command layer (JSON, worker hand-off, dispatch) shows as
// the difference between the two; the same with eight clients at once, beside an echo of
// Beast alone; the memory the real program keeps after a client sends it
// big frames; and the decoder's time on the costliest messages it accepts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <boost/beast/websocket.hpp>

#include "app/command_table.h"
#include "host/bridge/bridge_host.h"
#include "host/bridge/message.h"
#include "host/bridge/server.h"
#include "support/child_process.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"
#include "support/ui_address.h"
#include "support/ws_client.h"

namespace lumenor {
namespace {

using Clock = std::chrono::steady_clock;

// Round trips of one benchmark, for the percentiles the mean hides.
class Latencies {
 public:
  template <class F>
  void time(F&& round_trip) {
    const auto start = Clock::now();
    round_trip();
    micros_.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  double percentile(double p) {
    if (micros_.empty()) return 0;
    const auto at =
        micros_.begin() + static_cast<std::ptrdiff_t>(p * static_cast<double>(micros_.size() - 1));
    std::nth_element(micros_.begin(), at, micros_.end());
    return *at;
  }
  void merge(const Latencies& other) {
    micros_.insert(micros_.end(), other.micros_.begin(), other.micros_.end());
  }

 private:
  std::vector<double> micros_;
};

const std::string kEchoed = R"({"id":1,"cmd":"workspace_current","args":{}})";

bridge::Server echo_server() {
  return bridge::Server(
      {0, "t", {}}, [](std::uint64_t, std::string message, bridge::Server::Reply reply) { reply(message); });
}

// The command table of the real program on a sim world, with its commands that never wait.
struct CommandHost {
  CommandHost()
      : host({.port = 0, .token = "t", .never_waits = never_waits, .answers_inline = answers_inline}) {
    host.serve([this](std::string_view name, const Json& args) { return dispatch(world.shell, name, args); });
  }
  ~CommandHost() { host.stop(); }
  test::SimWorld world;
  bridge::BridgeHost host;
};

void BM_BareEcho(benchmark::State& state) {
  bridge::Server server = echo_server();
  server.start();
  test::WsClient client(server.port(), "t");
  Latencies latencies;
  for (auto _ : state)
    latencies.time([&] {
      client.send(kEchoed);
      benchmark::DoNotOptimize(client.receive());
    });
  state.counters["p50_us"] = latencies.percentile(0.5);
  state.counters["p99_us"] = latencies.percentile(0.99);
  server.stop();
}
BENCHMARK(BM_BareEcho)->UseRealTime();

void BM_CommandRoundTrip(benchmark::State& state) {
  CommandHost command;
  test::WsClient client(command.host.port(), "t");
  Latencies latencies;
  std::int64_t id = 0;
  for (auto _ : state)
    latencies.time([&] { benchmark::DoNotOptimize(client.call(++id, "workspace_current")); });
  state.counters["p50_us"] = latencies.percentile(0.5);
  state.counters["p99_us"] = latencies.percentile(0.99);
}
BENCHMARK(BM_CommandRoundTrip)->UseRealTime();

// Both in turn, so a machine that other work slows down slows both alike: the ratios are the
// figures to compare between builds.
void BM_CommandOverEcho(benchmark::State& state) {
  bridge::Server server = echo_server();
  server.start();
  test::WsClient echo(server.port(), "t");
  CommandHost command;
  test::WsClient client(command.host.port(), "t");
  Latencies echoes, commands;
  std::int64_t id = 0;
  for (auto _ : state) {
    echoes.time([&] {
      echo.send(kEchoed);
      benchmark::DoNotOptimize(echo.receive());
    });
    commands.time([&] { benchmark::DoNotOptimize(client.call(++id, "workspace_current")); });
  }
  state.counters["p50_ratio"] = commands.percentile(0.5) / echoes.percentile(0.5);
  state.counters["p99_ratio"] = commands.percentile(0.99) / echoes.percentile(0.99);
  server.stop();
}
BENCHMARK(BM_CommandOverEcho)->UseRealTime()->Iterations(20'000)->Repetitions(3);

// The least a server on the same stack does: Beast's own echo, one I/O thread, one read and
// one write at a time per client.
class BeastEcho {
 public:
  BeastEcho() : acceptor_(ioc_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    accept();
    thread_ = std::thread([this] { ioc_.run(); });
  }
  ~BeastEcho() {
    ioc_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  using Stream = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;
  struct Session {
    explicit Session(boost::asio::ip::tcp::socket socket) : ws(std::move(socket)) {}
    Stream ws;
    boost::beast::flat_buffer buffer;
  };
  void accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, boost::asio::ip::tcp::socket socket) {
      if (ec) return;
      socket.set_option(boost::asio::ip::tcp::no_delay(true));
      auto session = std::make_shared<Session>(std::move(socket));
      session->ws.async_accept([session](boost::system::error_code e) {
        if (!e) read(session);
      });
      accept();
    });
  }
  static void read(const std::shared_ptr<Session>& s) {
    s->ws.async_read(s->buffer, [s](boost::system::error_code ec, std::size_t) {
      if (ec) return;
      s->ws.text(true);
      s->ws.async_write(s->buffer.data(), [s](boost::system::error_code e, std::size_t) {
        if (e) return;
        s->buffer.consume(s->buffer.size());
        read(s);
      });
    });
  }
  boost::asio::io_context ioc_{1};
  boost::asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
};

struct Throughput {
  double messages_per_s = 0;
  double p50_us = 0, p99_us = 0;
};

// Clients on threads of their own, each sending the next request once it has the answer.
Throughput many_clients(std::uint16_t port, int clients, int round_trips) {
  std::vector<std::unique_ptr<test::WsClient>> connections;
  for (int c = 0; c < clients; ++c) connections.push_back(std::make_unique<test::WsClient>(port, "t"));
  std::vector<Latencies> latencies(static_cast<std::size_t>(clients));
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      auto& client = *connections[static_cast<std::size_t>(c)];
      for (int i = 0; i < round_trips; ++i)
        latencies[static_cast<std::size_t>(c)].time([&] {
          client.send(kEchoed);
          benchmark::DoNotOptimize(client.receive());
        });
    });
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  Latencies all;
  for (auto& l : latencies) all.merge(l);
  return {clients * round_trips / seconds, all.percentile(0.5), all.percentile(0.99)};
}

// Eight clients against Beast's echo, the bridge's own echo and workspace_current (the same
// request text everywhere), in turn in each iteration so that other load weighs on all alike.
void BM_EightClients(benchmark::State& state) {
  constexpr int kClients = 8, kRoundTrips = 5'000;
  BeastEcho beast;
  bridge::Server server = echo_server();
  server.start();
  CommandHost command;
  std::vector<Throughput> bare, echo, commands;
  for (auto _ : state) {
    bare.push_back(many_clients(beast.port(), kClients, kRoundTrips));
    echo.push_back(many_clients(server.port(), kClients, kRoundTrips));
    commands.push_back(many_clients(command.host.port(), kClients, kRoundTrips));
  }
  const auto median = [](std::vector<Throughput> runs, double Throughput::*field) {
    std::sort(runs.begin(), runs.end(), [&](const auto& a, const auto& b) { return a.*field < b.*field; });
    return runs[runs.size() / 2].*field;
  };
  state.counters["beast_msg_per_s"] = median(bare, &Throughput::messages_per_s);
  state.counters["echo_msg_per_s"] = median(echo, &Throughput::messages_per_s);
  state.counters["cmd_msg_per_s"] = median(commands, &Throughput::messages_per_s);
  state.counters["beast_p99_us"] = median(bare, &Throughput::p99_us);
  state.counters["cmd_p99_us"] = median(commands, &Throughput::p99_us);
  std::vector<double> throughput, p99;
  for (std::size_t i = 0; i < bare.size(); ++i) {
    throughput.push_back(commands[i].messages_per_s / bare[i].messages_per_s);
    p99.push_back(commands[i].p99_us / bare[i].p99_us);
  }
  std::sort(throughput.begin(), throughput.end());
  std::sort(p99.begin(), p99.end());
  state.counters["throughput_ratio"] = throughput[throughput.size() / 2];
  state.counters["p99_ratio"] = p99[p99.size() / 2];
  server.stop();
}
BENCHMARK(BM_EightClients)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

std::size_t status_kib(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field + ":")) return std::stoul(line.substr(field.size() + 1));
  return 0;
}

// Six frames of 16 MiB that decode into millions of values (a careless or hostile client),
// sent at once by one client; then the real program's resident memory once all are answered,
// and its peak while they were decoded. LUMENOR_BENCH_BINARY names another build to measure.
void BM_SixBigFramesFromOneClient(benchmark::State& state) {
  std::string frame = R"({"id":1,"cmd":"report_slot_rects","args":{"rects":[0)";
  while (frame.size() < (16u << 20) - 16) frame += ",0";
  frame += "]}}";
  for (auto _ : state) {
    const char* binary = std::getenv("LUMENOR_BENCH_BINARY");
    test::ChildProcess process({binary ? binary : LUMENOR_BINARY, "--no-browser"},
                               std::map<std::string, std::string>{{"SPDLOG_LEVEL", "off"}});
    const auto ui = test::parse_ui_line(process.read_line());
    if (!ui) return state.SkipWithError("no address");
    test::WsClient client(ui->port, ui->token);
    client.call(0, "workspace_current");
    const std::size_t idle = status_kib(process.pid(), "VmRSS");
    for (int i = 0; i < 6; ++i) client.send(frame);
    for (int i = 0; i < 6; ++i) client.receive();
    client.call(0, "workspace_current");
    state.counters["idle_rss_MiB"] = static_cast<double>(idle) / 1024;
    state.counters["after_rss_MiB"] = static_cast<double>(status_kib(process.pid(), "VmRSS")) / 1024;
    state.counters["peak_rss_MiB"] = static_cast<double>(status_kib(process.pid(), "VmHWM")) / 1024;
  }
}
BENCHMARK(BM_SixBigFramesFromOneClient)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// read_file of 16 MiB of text by the real program, answered as JSON (0) or, to a client that
// asked for binary frames as the editor's reader does, in a binary frame (1); beside it the
// limit (2): the same file read and sent as it is in one frame by a bare server on the same
// stack. Each from the request sent to the whole answer received.
void BM_ReadFile16MiB(benchmark::State& state) {
  const int way = static_cast<int>(state.range(0));
  test::TempDir dir;
  const auto path = dir.path / "big.txt";
  std::string text;
  while (text.size() < (16u << 20) - 1024)
    text += "0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ ..\n";
  test::write_text(path, text);
  const std::string request =
      Json{{"id", 1}, {"cmd", "read_file"}, {"args", {{"path", path.string()}}}}.dump();
  const char* binary = std::getenv("LUMENOR_BENCH_BINARY");
  std::optional<test::ChildProcess> process;
  std::optional<bridge::Server> plain;
  std::optional<test::WsClient> client;
  if (way == 2) {
    plain.emplace(bridge::Server::Options{0, "t", {}},
                  [&path](std::uint64_t, std::string, bridge::Server::Reply reply) {
                    std::ifstream in(path, std::ios::binary);
                    std::string body(std::filesystem::file_size(path), '\0');
                    in.read(body.data(), static_cast<std::streamsize>(body.size()));
                    reply(std::move(body));
                  });
    plain->start();
    client.emplace(plain->port(), "t");
  } else {
    process.emplace(std::vector<std::string>{binary ? binary : LUMENOR_BINARY, "--no-browser"},
                    std::map<std::string, std::string>{{"SPDLOG_LEVEL", "off"}});
    const auto ui = test::parse_ui_line(process->read_line());
    if (!ui) return state.SkipWithError("no address");
    client.emplace(ui->port, ui->token, way == 1 ? "&frames=binary" : "");
  }
  std::size_t received = 0;
  for (auto _ : state) {
    client->send(request);
    received = client->receive().size();
  }
  if (received < text.size()) state.SkipWithError("the answer is short");
  state.SetLabel(way == 0 ? "JSON" : way == 1 ? "binary frame" : "read + plain send");
}
BENCHMARK(BM_ReadFile16MiB)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The costliest messages the decoder still builds: as many values as it takes, in objects of
// as many keys as it takes (0: one object of 100,000 keys, which is refused before it is built).
void BM_DecodeWideObjects(benchmark::State& state) {
  const auto keys_per_object = static_cast<std::size_t>(state.range(0));
  std::string args = "[";
  const std::size_t objects = keys_per_object ? (bridge::max_values - 16) / (2 * keys_per_object + 1) : 1;
  const std::size_t keys = keys_per_object ? keys_per_object : 100'000;
  for (std::size_t o = 0; o < objects; ++o) {
    args += o ? ",{" : "{";
    for (std::size_t k = 0; k < keys; ++k) args += (k ? ",\"k" : "\"k") + std::to_string(k) + "\":0";
    args += "}";
  }
  const std::string message = R"({"id":1,"cmd":"x","args":)" + args + "]}";
  for (auto _ : state) benchmark::DoNotOptimize(bridge::decode_message(message));
  state.counters["MiB"] = static_cast<double>(message.size()) / (1 << 20);
}
BENCHMARK(BM_DecodeWideObjects)->Arg(8)->Arg(bridge::max_keys)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumenor

BENCHMARK_MAIN();
