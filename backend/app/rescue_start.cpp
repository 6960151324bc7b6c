#include "app/rescue_start.h"

#include <algorithm>
#include <string>

#include "registration/explorer.h"
#include "text/text.h"
#include "window_manager/rescue.h"

namespace lumenor {

namespace {

bool running(ProcessApi& processes, win::Pid pid, const std::string& image) {
  const auto snapshot = processes.snapshot();
  return std::any_of(snapshot.begin(), snapshot.end(), [&](const ProcessEntry& p) {
    return p.pid == pid && (image.empty() || text::iequals_ascii(p.image, image));
  });
}

std::string own_image(ProcessApi& processes) {
  const auto path = processes.own_path();
  return path ? text::file_name(*path) : std::string();
}

void remove_file(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

}  // namespace

std::optional<std::filesystem::path> journal_file(const persistence::DataDir& dir) {
  if (!dir) return std::nullopt;
  return *dir / "rescue.json";
}

std::size_t recover_left_windows(Platform& platform, const std::filesystem::path& file) {
  const auto journal = read_journal(file);
  if (!journal) {
    remove_file(file);
    return 0;
  }
  // Another instance still running keeps its windows.
  if (running(platform.processes, journal->shell, own_image(platform.processes))) return 0;
  const std::size_t given = wm::give_back_journal(platform.windows, platform.processes, *journal);
  remove_file(file);
  return given;
}

int run_watchdog(Platform& platform, win::Pid shell, const std::filesystem::path& file) {
  ProcessApi& processes = platform.processes;
  // Not to be waited on, yet running: nothing here may touch its windows.
  if (!processes.wait_for_exit(shell) && running(processes, shell, {})) return 1;
  const auto journal = read_journal(file);
  // No journal, or a later shell's: the shell ended cleanly.
  if (!journal || journal->shell != shell) {
    // The Explorer it started has had the Shell value it needed.
    settle_shell_value(platform);
    return 0;
  }
  wm::give_back_journal(platform.windows, processes, *journal);
  const auto snapshot = processes.snapshot();
  if (std::none_of(snapshot.begin(), snapshot.end(),
                   [](const ProcessEntry& p) { return text::iequals_ascii(p.image, "explorer.exe"); }))
    start_explorer(processes, platform.registry);
  remove_file(file);
  settle_shell_value(platform);
  return 0;
}

bool start_watchdog(ProcessApi& processes) {
  const auto path = processes.own_path();
  if (!path) return false;
  return processes.spawn(*path, {kWatchdogOption, std::to_string(processes.own_pid())}, 0).has_value();
}

}  // namespace lumenor
