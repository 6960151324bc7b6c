#pragma once
#include <optional>
#include <string>

#include "platform/platform.h"

namespace lumenor {

// taskkill /F /IM explorer.exe; true when it ran and exited with 0.
bool end_explorer(ProcessApi& processes);
// Starts explorer.exe from the search path without waiting; true when it started.
//
// Explorer becomes the desktop (taskbar, desktop icons) only when the Shell value in force
// names it; otherwise it opens a folder window. So while another program is the Shell in
// force, the user's own Shell value names explorer.exe while Explorer starts: the value before
// is noted first (under note_key), and put_back_shell_value or settle_shell_value writes it
// back.
bool start_explorer(ProcessApi& processes, RegistryApi& registry);
// Writes back at once a Shell value that start_explorer set aside.
void put_back_shell_value(RegistryApi& registry);
// Once Explorer has shown a window (at most 10 s), puts a set-aside Shell value back. Waits
// only when there is one.
void settle_shell_value(Platform& platform);
// Ends Explorer and keeps ending it while it comes back, for at most 3 seconds.
void end_explorer_for_startup(Platform& platform);

namespace registration {
inline constexpr const char* winlogon_key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
// Under the current user: where start_explorer notes the user's Shell value it set aside, ""
// for none.
inline constexpr const char* note_key = "Software\\Lumenor";
inline constexpr const char* note_value = "ShellAfterExplorer";

// The Shell value of one root's Winlogon key.
std::optional<std::string> shell_value(RegistryApi& registry, RegistryRoot root);
// The value Winlogon uses for this user: the user's own, else the machine's.
std::optional<std::string> shell_in_force(RegistryApi& registry);
// A Shell value that starts Explorer ("explorer.exe", a path ending in it, quoted or not).
bool names_explorer(const std::string& value);
}  // namespace registration

}  // namespace lumenor
