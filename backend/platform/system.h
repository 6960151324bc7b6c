#pragma once
// Process-level facilities that are not part of the desktop seams: they act on the real
// machine whichever desktop the shell drives.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumenor::sys {

// n bytes from the operating system's secure random source.
std::vector<unsigned char> random_bytes(std::size_t n);
// Hex text of n such bytes.
std::string random_hex(std::size_t n);

// Forces a written file's content to the disk.
bool flush_to_disk(const std::filesystem::path& path);
#ifdef _WIN32
// Gives the file an access list of its own that lets only the current user in (full access)
// and inherits nothing: std::filesystem::permissions sets only the read-only attribute there.
bool owner_only_access(const std::filesystem::path& path);
#endif

// Calls before() on std::terminate, on an abort and (on Windows) on an unhandled structured
// exception, on any thread, then lets the reporting that was installed before run.
void install_fatal_hooks(std::function<void()> before);

// Calls handler (on a thread of its own) when the user interrupts the process: Ctrl+C,
// SIGTERM or a console close. Install before starting other threads.
void on_interrupt(std::function<void()> handler);

// Opens the address in the system browser, as an app window, full screen when it can.
void open_browser(const std::string& url);

// An installed browser that can show the UI in an app-mode window of a process of its own:
// Edge or Chrome (Windows only).
std::optional<std::string> installed_app_mode_browser();

// The escape hatch of a shell that misbehaves: Ctrl and Shift held down while it starts
// (Windows only).
bool escape_chord_held();

}  // namespace lumenor::sys
