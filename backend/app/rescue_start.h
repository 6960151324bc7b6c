#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/platform.h"
#include "state/persistence.h"

namespace lumenor {

// The option that makes the program the watchdog of the shell process it names.
inline constexpr const char* kWatchdogOption = "--watchdog";

// The record of one running shell in the data folder, named by its pid and start time, so that
// a second copy keeps its own beside the first's. Without a start time (it could not be asked)
// the pid alone names it.
std::filesystem::path journal_file(const std::filesystem::path& data_dir, win::Pid shell,
                                   std::optional<std::uint64_t> started);

// Every record of a shell that runs no more has its windows given back and goes; a record of a
// shell still running is never touched.
struct Recovery {
  std::size_t windows = 0;           // given back
  std::vector<win::Pid> shells;      // whose records were taken
  bool other_shell_running = false;  // a record of a running shell was left
};
Recovery recover_records(Platform& platform, const std::filesystem::path& data_dir);

// At start, before anything else: the records left by shells that ended without their
// shut-down. Answers how many windows were given back.
std::size_t recover_left_windows(Platform& platform, const std::filesystem::path& data_dir);

// The watchdog's whole life: waits for the shell to end. Its record still there means it ended
// without its shut-down: the windows of every record of a shell that is gone are given back,
// Explorer is started unless it runs or another shell still does, and the records go. Answers
// the exit code.
int run_watchdog(Platform& platform, win::Pid shell, const std::filesystem::path& data_dir);

// Starts this program as the watchdog of this process; false when it cannot.
bool start_watchdog(ProcessApi& processes);

}  // namespace lumenor
