#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/process_api.h"
#include "platform/windows_api.h"
#include "state/rescue_journal.h"

namespace lumenor {

// Where no embedded web view can show the UI: starts the browser in app mode on url with a
// profile folder of its own (so that it is a new process, not a tab of a running browser),
// waits for that process's window and makes it borderless, ready to be the main window. The
// window is journalled first: it is another program's, to be given back like any other.
// None, with the reason logged, when the browser does not start or shows no window in time.
std::optional<win::Hwnd> open_browser_window(WindowsApi& windows, ProcessApi& processes,
                                             RescueJournal& journal, Clock& clock, const std::string& browser,
                                             const std::string& url, const std::filesystem::path& profile,
                                             std::chrono::seconds timeout);

}  // namespace lumenor
