// One command round trip through the bridge, beside a bare WebSocket echo on the same
// server stack, so the cost of the command layer (JSON, worker hand-off, dispatch) shows as
// the difference between the two.
#include <benchmark/benchmark.h>

#include "app/command_table.h"
#include "host/bridge/bridge_host.h"
#include "host/bridge/server.h"
#include "support/fake_host.h"
#include "support/ws_client.h"

namespace lumenor {
namespace {

void BM_BareEcho(benchmark::State& state) {
  bridge::Server server(
      {0, "t", {}}, [](std::uint64_t, std::string message, bridge::Server::Reply reply) { reply(message); });
  server.start();
  test::WsClient client(server.port(), "t");
  const std::string request = R"({"id":1,"cmd":"workspace_current","args":{}})";
  for (auto _ : state) {
    client.send(request);
    benchmark::DoNotOptimize(client.receive());
  }
  server.stop();
}
BENCHMARK(BM_BareEcho)->UseRealTime();

void BM_CommandRoundTrip(benchmark::State& state) {
  test::SimWorld world;
  bridge::BridgeHost host({0, "t", std::nullopt, nullptr});
  host.serve([&](std::string_view name, const Json& args) { return dispatch(world.shell, name, args); });
  test::WsClient client(host.port(), "t");
  std::int64_t id = 0;
  for (auto _ : state) benchmark::DoNotOptimize(client.call(++id, "workspace_current"));
  host.stop();
}
BENCHMARK(BM_CommandRoundTrip)->UseRealTime();

}  // namespace
}  // namespace lumenor

BENCHMARK_MAIN();
