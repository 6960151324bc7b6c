// The real program's memory under a long mixed load: 8 clients send random requests (folder
// listings, file reads and saves, state reads) for a while, and the backend's resident size is
// sampled as they go. Run it once as is and once with MALLOC_ARENA_MAX=16 (glibc's own bound on
// two cores) to see what the arena bound keeps:
//   lumenor_bench_rss [seconds=120] [clients=8]
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/ui_address.h"
#include "support/ws_client.h"

namespace {

namespace fs = std::filesystem;
using namespace lumenor;

// Scans the status text for the VmRSS line; stol skips the padding after the colon and stops
// before the unit, so "VmRSS:     5120 kB" gives 5120. A process that is gone, or has no such
// line, gives -1.
long rss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 120;
  const int clients = argc > 2 ? std::atoi(argv[2]) : 8;
  test::TempDir home;
  const fs::path big = home.path / "big";
  fs::create_directories(big);
  // Thousands of long names make each list_dir answer a large message.
  for (int i = 0; i < 5000; ++i)
    std::ofstream(big / ("entry-with-a-longer-name-" + std::to_string(i) + ".txt"));
  const std::string mib(1 << 20, 'x');
  test::write_text(home.path / "one-mib.txt", mib);
  std::map<std::string, std::string> env{{"USERPROFILE", home.path.string()}, {"SPDLOG_LEVEL", "off"}};
  if (const char* arenas = std::getenv("MALLOC_ARENA_MAX")) env["MALLOC_ARENA_MAX"] = arenas;
  test::ChildProcess shell({LUMENOR_BINARY, "--no-browser"}, env);
  const auto ui = test::parse_ui_line(shell.read_line());
  if (!ui) return 1;
  std::atomic<bool> stop{false};
  std::atomic<long> requests{0};
  std::vector<std::thread> load;
  for (int c = 0; c < clients; ++c)
    load.emplace_back([&, c] {
      test::WsClient client(ui->port, ui->token);
      // Seeded with the client's number, so a client draws the same sequence of requests in both
      // runs being compared.
      std::mt19937 random(static_cast<unsigned>(c));
      // One save file per client, so no two threads write the same path.
      const std::string own = (home.path / ("save-" + std::to_string(c) + ".txt")).string();
      for (std::int64_t id = 1; !stop; ++id) {
        // Draws 0 to 4; the default takes both 3 and 4, so two requests in five are
        // workspace_list.
        switch (random() % 5) {
          case 0:
            client.call(id, "list_dir", {{"path", big.string()}});
            break;
          case 1:
            client.call(id, "read_file", {{"path", (home.path / "one-mib.txt").string()}});
            break;
          case 2:
            // The size runs from 1 to 262144 bytes (256 << 10), so a save is never empty.
            client.call(id, "write_file",
                        {{"path", own}, {"content", std::string(1 + random() % (256 << 10), 'y')}});
            break;
          default:
            client.call(id, "workspace_list");
        }
        ++requests;
      }
    });
  std::printf("seconds,rss_mib,requests\n");
  const auto start = std::chrono::steady_clock::now();
  long peak = 0;
  for (int t = 0; t <= seconds; t += 5) {
    // Each sample is timed from start, not from the one before, so slow samples add no drift; 120
    // seconds give 25 rows, t = 0 included.
    std::this_thread::sleep_until(start + std::chrono::seconds(t));
    const long rss = rss_kib(shell.pid());
    peak = std::max(peak, rss);
    std::printf("%d,%.1f,%ld\n", t, static_cast<double>(rss) / 1024, requests.load());
    std::fflush(stdout);
  }
  // Each client finishes the call it is in before its thread ends, and the shell gets SIGTERM only
  // after the joins, so no request is cut off.
  stop = true;
  for (auto& t : load) t.join();
  std::printf("peak_mib,%.1f\n", static_cast<double>(peak) / 1024);
  ::kill(shell.pid(), SIGTERM);
  // Success needs the shell to exit with 0 by itself: death by SIGTERM would read as 128 + 15 =
  // 143.
  return shell.wait() == 0 ? 0 : 1;
}
