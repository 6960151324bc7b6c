#include "app/ui_host.h"

#include "app/browser_window.h"
#include "platform/paths.h"
#include "platform/system.h"

// After the project headers: on Windows spdlog brings <windows.h>, whose macros share the
// names of the values in win32_values.h.
#include <spdlog/spdlog.h>

namespace lumenor {

namespace {

// LUMENOR_BROWSER when it is set, else an installed one.
std::optional<std::string> app_mode_browser(EnvironmentApi& env) {
  if (auto chosen = env.variable("LUMENOR_BROWSER")) return chosen;
  return sys::installed_app_mode_browser();
}

}  // namespace

ShownUi show_ui(Platforms& seams, const std::string& url) {
  const auto embedded = seams.embed_ui(url);
  if (embedded) {
    spdlog::info("UI host: WebView2 in the main window");
    return {UiHost::webview, *embedded};
  }
  spdlog::info("UI host: no web view ({})", embedded.error().message);
  return show_ui_in_a_browser(seams, url);
}

ShownUi show_ui_in_a_browser(Platforms& seams, const std::string& url) {
  const Platform platform = seams.platform();
  const auto browser = seams.main_loop() ? app_mode_browser(platform.environment) : std::nullopt;
  const auto state = paths::state_folder(platform.environment);
  if (browser && state) {
    if (const auto h = open_browser_window(platform.windows, platform.processes, platform.clock, *browser,
                                           url, *state / "browser", std::chrono::seconds(20))) {
      spdlog::info("UI host: {} in app mode as the main window", *browser);
      return {UiHost::browser_window, h};
    }
  }
  spdlog::info("UI host: the system browser, no main window");
  sys::open_browser(url);
  return {UiHost::system_browser, std::nullopt};
}

}  // namespace lumenor
