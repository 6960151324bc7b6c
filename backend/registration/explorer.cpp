/*
 * Stops and starts the Windows shell process through the platform's process interface, with a
 * bounded wait for it to disappear at startup.
 */
#include "registration/explorer.h"

#include <algorithm>
#include <variant>

#include "text/text.h"

namespace lumenor {

using namespace std::chrono_literals;

bool end_explorer(ProcessApi& processes) {
  // False covers both a taskkill that could not run and one that exits with a nonzero code.
  const RunResult r = processes.run("taskkill", {"/F", "/IM", "explorer.exe"}, win::CREATE_NO_WINDOW);
  return r && *r == 0;
}

bool start_explorer(ProcessApi& processes) {
  return processes.spawn("explorer.exe", {}, win::CREATE_NO_WINDOW).has_value();
}

void end_explorer_for_startup(Platform& platform) {
  const auto deadline = platform.clock.now() + 3s;
  for (;;) {
    end_explorer(platform.processes);
    const auto snapshot = platform.processes.snapshot();
    const bool running = std::any_of(snapshot.begin(), snapshot.end(), [](const ProcessEntry& p) {
      return text::iequals_ascii(p.image, "explorer.exe");
    });
    // Checked after the kill, so at least one attempt is made; at the deadline it returns even if
    // explorer still runs.
    if (!running || platform.clock.now() >= deadline) return;
    platform.clock.sleep(50ms);
  }
}

}  // namespace lumenor
