#pragma once
#include <optional>
#include <string>

#include "app/platforms.h"

namespace lumenor {

enum class UiHost { webview, browser_window, system_browser };

struct ShownUi {
  UiHost host;
  std::optional<win::Hwnd> main_window;  // none when the system browser shows the UI
};

// Shows the UI at url, in the first host that works: the platform's web view in the main
// window; a browser's app window taken as the main window, where the platform has a message
// loop of its own; the system browser. Logs which host it is.
ShownUi show_ui(Platforms& seams, const std::string& url);
// The same without the web view: after it was lost for good.
ShownUi show_ui_in_a_browser(Platforms& seams, const std::string& url);

}  // namespace lumenor
