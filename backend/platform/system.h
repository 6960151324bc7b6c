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

// Calls before() on std::terminate, on an abort and (on Windows) on an unhandled structured
// exception, on any thread, then lets the reporting that was installed before run. A later call
// replaces before; the hooks themselves are installed once.
void install_fatal_hooks(std::function<void()> before);

// Calls handler (on a thread of its own) when the user interrupts the process: Ctrl+C,
// SIGTERM, a hangup (SIGHUP) or a console close. SIGPIPE is ignored from then on: a closed
// output fails its writes. Install before starting other threads.
void on_interrupt(std::function<void()> handler);

// Opens the address in the system browser, as an app window, full screen when it can.
void open_browser(const std::string& url);

// An installed browser that can show the UI in an app-mode window of a process of its own:
// Edge or Chrome (Windows only).
std::optional<std::string> installed_app_mode_browser();

// The escape hatch of a shell that misbehaves: Ctrl and Shift held down while it starts
// (Windows only).
bool escape_chord_held();

// Names this logon session of the user: the logon's id on Windows (unique until the machine
// restarts), the session's id elsewhere; none when it cannot be read.
std::optional<std::string> logon_session_id();

}  // namespace lumenor::sys
