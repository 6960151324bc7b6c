#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>

#include "platform/platform.h"
#include "state/persistence.h"

namespace lumenor {

// The option that makes the program the watchdog of the shell process it names.
inline constexpr const char* kWatchdogOption = "--watchdog";

// Where the rescue journal is kept; none without a data directory.
std::optional<std::filesystem::path> journal_file(const persistence::DataDir& dir);

// At start, before anything else: a journal left by a shell that ended without its shut-down
// (and runs no more) has its windows given back and goes. Answers how many were given back.
std::size_t recover_left_windows(Platform& platform, const std::filesystem::path& file);

// The watchdog's whole life: waits for the shell to end. Its journal still there means it
// ended without its shut-down: every window in it is given back, Explorer started unless it
// runs, and the journal removed. Answers the exit code.
int run_watchdog(Platform& platform, win::Pid shell, const std::filesystem::path& file);

// Starts this program as the watchdog of this process; false when it cannot.
bool start_watchdog(ProcessApi& processes);

}  // namespace lumenor
