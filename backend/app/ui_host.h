#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "app/platforms.h"
#include "state/rescue_journal.h"

namespace lumenor {

enum class UiHost { webview, browser_window, system_browser };

struct ShownUi {
  UiHost host;
  std::optional<win::Hwnd> main_window;  // none when the system browser shows the UI
  // The owner-only page a browser was sent to instead of the address; removed at exit.
  std::optional<std::filesystem::path> launch_page = std::nullopt;
};

// A browser's command line can be read by every user of the machine, so it never carries the
// token: it names a page only the user can read, which sends the browser on to url. None when
// the page cannot be written.
std::optional<std::filesystem::path> write_launch_page(const std::string& url);
// The file: address of such a page.
std::string file_url(const std::filesystem::path& page);

// Shows the UI at url, in the first host that works: the platform's web view in the main
// window; a browser's app window taken as the main window, where the platform has a message
// loop of its own; the system browser. Logs which host it is. A browser window taken is
// recorded in journal.
ShownUi show_ui(Platforms& seams, const std::string& url, RescueJournal& journal);
// The same without the web view: after it was lost for good.
ShownUi show_ui_in_a_browser(Platforms& seams, const std::string& url, RescueJournal& journal);

}  // namespace lumenor
