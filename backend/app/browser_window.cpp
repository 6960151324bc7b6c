#include "app/browser_window.h"

#include "window_manager/rescue.h"
#include "window_manager/search.h"

#include <spdlog/spdlog.h>

namespace lumenor {

using namespace win;

std::optional<Hwnd> open_browser_window(WindowsApi& windows, ProcessApi& processes, RescueJournal& journal,
                                        Clock& clock, const std::string& browser, const std::string& url,
                                        const std::filesystem::path& profile, std::chrono::seconds timeout) {
  const SpawnResult started = processes.spawn(
      browser,
      {"--app=" + url, "--user-data-dir=" + profile.string(), "--no-first-run", "--no-default-browser-check"},
      0);
  if (!started) {
    spdlog::error("browser {} did not start: {}", browser, started.error().message);
    return std::nullopt;
  }
  const wm::WaitResult found = wm::wait_for_process_window(windows, processes, clock, *started, {}, timeout);
  if (!found) {
    spdlog::error("browser {} showed no window: {}", browser, found.error().message);
    return std::nullopt;
  }
  const Hwnd h = *found;
  wm::journal_window(journal, windows, processes, h);
  const auto style = window_bits(windows, h, win::gwl::style);
  if (windows.answers(h))
    windows.set_window_long(h, win::gwl::style, (style & ~win::ws::overlapped_window) | win::ws::popup);
  return h;
}

}  // namespace lumenor
