#pragma once
// What Explorer does at logon and the logon shell must do in its place: start the programs of
// the Run and RunOnce keys and of the Startup folders, once per logon session.
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "text/expected.h"

namespace lumenor::registration {

inline constexpr char run_key[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr char run_once_key[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
inline constexpr char run32_key[] = "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr char run_once32_key[] = "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
inline constexpr char approved_key[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved";
// Under HKCU, volatile: gone when the user logs off. One subkey per logon session.
inline constexpr char logon_sessions_key[] = "Software\\Lumenor\\LogonSessions";

// One start, in the order made.
struct StartupStart {
  std::string source;  // the key or folder it came from
  std::string name;    // the value's or the shortcut file's name
  std::string command;
  Status started;
};

// A Run value's command line as program and arguments. An unquoted program whose path holds
// spaces is found as CreateProcess finds it: the shortest prefix ending before a space that
// names a file (with or without ".exe").
struct SplitCommand {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const SplitCommand&) const = default;
};
SplitCommand split_run_command(std::string_view line, const std::function<bool(const std::string&)>& exists);

// %NAME% references replaced by the environment's values; unknown ones are kept as written.
std::string expand_references(std::string_view text, EnvironmentApi& env);

// Disabled by Task Manager: the approval value's first byte is 0x03.
bool disabled(const std::optional<std::vector<std::uint8_t>>& approval);

// True for the first caller in this logon session: marks the session in a volatile key, so a
// shell restarted within the session (or a second copy) finds it marked. No session id or a
// registry that refuses the key: false, since starting everything twice is worse than once
// not at all.
bool claim_logon_session(RegistryApi& registry, const std::optional<std::string>& session_id);

// The one place a Startup-folder shortcut is started.
Status launch_startup_shortcut(const Platform& platform, const std::string& path);

// Starts, in order: HKLM Run, its 32-bit view, HKCU Run (each skipping what Task Manager
// disabled); HKLM RunOnce, its 32-bit view, HKCU RunOnce (a value deleted before it starts,
// or with a "!" name after it started); then the shortcuts of the user's and the common
// Startup folders. Each start and failure is logged; between two starts a stop ends it.
std::vector<StartupStart> run_startup_programs(const Platform& platform, std::stop_token stop = {});

// On a thread of its own, so the UI never waits: claims the session, then runs the programs.
std::jthread start_logon_duties(Platform platform, std::optional<std::string> session_id);

}  // namespace lumenor::registration
