// Terminal output: the whole pipeline of the real program (pty -> base64 -> JSON event ->
// WebSocket client, acknowledged as the UI does) against a bare read of the same pty and data;
// the cost per 8 KiB chunk against a bare copy; and, with `yes` running, the time from Ctrl-C
// to the prompt and the backend's peak memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>

#include <unistd.h>

#include "platform/events.h"
#include "platform/pty_api.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/ws_client.h"
#include "text/base64.h"
#include "text/json.h"

namespace lumenor {
namespace {

constexpr std::size_t data_size = 200u << 20;

// A script that prints the same 200 MB of text (raw mode: the bytes read are the bytes printed).
struct Data {
  Data() {
    std::mt19937 random(7);
    std::string text(data_size, ' ');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = i % 80 == 79 ? '\n' : char('!' + random() % 90);
    test::write_text(dir.path / "data.txt", text);
    script = (dir.path / "print").string();
    test::write_text(script,
                     "#!/bin/sh\nstty raw -echo\nexec cat '" + (dir.path / "data.txt").string() + "'\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  test::TempDir dir;
  std::string script;
};

Data& data() {
  static Data d;
  return d;
}

// The bytes of a pty-data event of session id, found as a browser's native JSON.parse would,
// without spending the client's time in a general parser: base64 needs no escapes.
bool data_of(const std::string& message, std::uint32_t id, std::string& bytes) {
  static const std::string head = R"({"event":"pty-data","payload":{"id":)";
  if (message.compare(0, head.size(), head) != 0) return false;
  const std::string id_text = std::to_string(id) + R"(,"data":")";
  if (message.compare(head.size(), id_text.size(), id_text) != 0) return false;
  const std::size_t start = head.size() + id_text.size();
  const std::size_t end = message.find('"', start);
  bytes = base64::decode(std::string_view(message).substr(start, end - start)).value();
  return true;
}

// The real program, and a client that reads its events, decodes them and acknowledges them.
struct Backend {
  // LUMENOR_BENCH_BINARY names another build of the program to measure, for a before and after.
  Backend()
      : process({std::getenv("LUMENOR_BENCH_BINARY") ? std::getenv("LUMENOR_BENCH_BINARY") : LUMENOR_BINARY,
                 "--no-browser"},
                {{"SPDLOG_LEVEL", "off"}, {"SHELL", "/bin/sh"}}) {
    std::smatch m;
    const std::string line = process.read_line();
    if (!std::regex_match(line, m,
                          std::regex(R"(LUMENOR_UI=http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64}))")))
      throw std::runtime_error("no address: " + line);
    client = std::make_unique<test::WsClient>(static_cast<std::uint16_t>(std::stoi(m[1])), m[2]);
  }
  std::uint32_t spawn(const std::string& cmd) {
    const Json answer = client->call(++last_id, "pty_spawn", {{"cmd", cmd}, {"cols", 80}, {"rows", 24}});
    return answer.at("ok").get<std::uint32_t>();
  }
  void send(const std::string& cmd, const Json& args) {
    client->send(Json{{"id", ++last_id}, {"cmd", cmd}, {"args", args}}.dump());
  }
  // Reads events until done(output) or the session's exit; acks every 64 KiB, as a terminal
  // view acks after each of its writes; done, when given, sees the last 256 bytes. Returns the
  // bytes read.
  std::size_t read(std::uint32_t id, const std::function<bool(const std::string&)>& done) {
    std::size_t total = 0, unacked = 0;
    std::string tail;
    for (;;) {
      const std::string message = client->receive();
      std::string bytes;
      if (!data_of(message, id, bytes)) {
        const Json m = Json::parse(message);
        if (m.value("event", "") == "pty-exit" && m["payload"] == id) break;
        continue;
      }
      total += bytes.size();
      unacked += bytes.size();
      if (unacked >= (64u << 10)) {
        send("pty_ack", {{"id", id}, {"bytes", unacked}});
        unacked = 0;
      }
      if (done) {
        tail = (tail + bytes).substr(tail.size() + bytes.size() > 256 ? tail.size() + bytes.size() - 256 : 0);
        if (done(tail)) break;
      }
    }
    if (unacked) send("pty_ack", {{"id", id}, {"bytes", unacked}});
    return total;
  }
  // User and system time of the program so far: on a busy machine, steadier than the wall clock.
  double cpu_seconds() {
    std::ifstream stat("/proc/" + std::to_string(process.pid()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
      if (i >= 14) ticks += std::stod(field);  // utime, stime
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  std::size_t peak_rss() {
    std::ifstream status("/proc/" + std::to_string(process.pid()) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6)) * 1024;
    return 0;
  }

  test::ChildProcess process;
  std::unique_ptr<test::WsClient> client;
  std::int64_t last_id = 0;
};

void BM_BareRead(benchmark::State& state) {
  const auto pty = make_system_pty();
  for (auto _ : state) {
    auto console = *pty->open(80, 24);
    if (const Status started = console->spawn({data().script, ".", pty->environment(), {}}); !started.ok())
      return state.SkipWithError(started.error().message.c_str());
    auto reader = *console->clone_reader();
    char buffer[8192];
    std::size_t total = 0;
    for (std::ptrdiff_t n; (n = reader->read(buffer, sizeof buffer)) > 0;)
      total += static_cast<std::size_t>(n);
    if (total != data_size) return state.SkipWithError("short read");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data_size));
}
BENCHMARK(BM_BareRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PipelineToWebSocketClient(benchmark::State& state) {
  Backend backend;
  const double cpu_before = backend.cpu_seconds();
  for (auto _ : state) {
    const std::uint32_t id = backend.spawn(data().script);
    const std::size_t total = backend.read(id, nullptr);
    backend.send("pty_kill", {{"id", id}});
    if (total != data_size) return state.SkipWithError("short read");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data_size));
  state.counters["backend_peak_rss_MiB"] = static_cast<double>(backend.peak_rss()) / (1 << 20);
  state.counters["backend_cpu_s_per_run"] =
      (backend.cpu_seconds() - cpu_before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PipelineToWebSocketClient)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

std::string chunk() {
  std::string bytes(8192, '\0');
  std::mt19937 random(3);
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

void BM_Copy8KiB(benchmark::State& state) {
  const std::string bytes = chunk();
  std::string out(bytes.size(), '\0');
  for (auto _ : state) {
    std::memcpy(out.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Copy8KiB);

void BM_Base64Encode8KiB(benchmark::State& state) {
  const std::string bytes = chunk();
  std::string out;
  for (auto _ : state) {
    out.clear();
    base64::encode_append(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Base64Encode8KiB);

// What the reader and the host do per chunk before the socket: the event's text, once for
// every client.
void BM_EventPer8KiBChunk(benchmark::State& state) {
  const std::string bytes = chunk();
  for (auto _ : state) benchmark::DoNotOptimize(pty_data_message({1, bytes}));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_EventPer8KiBChunk);

// yes runs, the client acknowledges as it reads; Ctrl-C, then the time until the shell answers.
void BM_CtrlCToPromptDuringYes(benchmark::State& state) {
  Backend backend;
  const std::uint32_t id = backend.spawn("powershell.exe");
  int round = 0;
  for (auto _ : state) {
    backend.send("pty_write", {{"id", id}, {"data", "yes\r"}});
    std::size_t seen = 0;
    backend.read(id, [&](const std::string&) { return ++seen > 1000; });  // ~8 MB of y
    const std::string mark = "mark-" + std::to_string(++round) + "-";
    const auto start = std::chrono::steady_clock::now();
    backend.send("pty_write", {{"id", id}, {"data", "\x03"}});
    backend.send("pty_write", {{"id", id}, {"data", "echo " + mark + "$((6*7))\r"}});
    backend.read(id, [&](const std::string& tail) { return tail.find(mark + "42") != std::string::npos; });
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["backend_peak_rss_MiB"] = static_cast<double>(backend.peak_rss()) / (1 << 20);
}
BENCHMARK(BM_CtrlCToPromptDuringYes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
}  // namespace lumenor

BENCHMARK_MAIN();
