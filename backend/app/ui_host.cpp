#include "app/ui_host.h"

#include "app/browser_window.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "platform/system.h"

#include <spdlog/spdlog.h>

namespace lumenor {

namespace {

// LUMENOR_BROWSER when it is set, else an installed one.
std::optional<std::string> app_mode_browser(EnvironmentApi& env) {
  if (auto chosen = env.variable("LUMENOR_BROWSER")) return chosen;
  return sys::installed_app_mode_browser();
}

}  // namespace

std::optional<std::filesystem::path> write_launch_page(const std::string& url) {
  std::error_code ec;
  const auto folder = std::filesystem::temp_directory_path(ec);
  if (ec) return std::nullopt;
  const auto page = folder / ("lumenor-ui-" + sys::random_hex(16) + ".html");
  // The address is the bridge's own (digits and hex), safe in both places as it is.
  const std::string html =
      "<!doctype html><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">"
      "<title>Lumenor</title><script>location.replace(\"" +
      url + "\")</script><meta http-equiv=\"refresh\" content=\"0;url=" + url + "\">\n";
  if (!files::replace_file(page, html, true).ok()) return std::nullopt;
  return page;
}

std::string file_url(const std::filesystem::path& page) {
  std::string path = page.generic_string();
  if (!path.starts_with("/")) path = "/" + path;  // C:/... on Windows
  return "file://" + path;
}

ShownUi show_ui(Platforms& seams, const std::string& url, RescueJournal& journal) {
  const auto embedded = seams.embed_ui(url);
  if (embedded) {
    spdlog::info("UI host: WebView2 in the main window");
    return {UiHost::webview, *embedded};
  }
  spdlog::info("UI host: no web view ({})", embedded.error().message);
  return show_ui_in_a_browser(seams, url, journal);
}

ShownUi show_ui_in_a_browser(Platforms& seams, const std::string& url, RescueJournal& journal) {
  const Platform platform = seams.platform();
  const auto browser = seams.main_loop() ? app_mode_browser(platform.environment) : std::nullopt;
  const auto state = paths::state_folder(platform.environment);
  const auto page = write_launch_page(url);
  if (!page) {
    spdlog::error(
        "the page that leads a browser to the UI could not be written to the temporary folder; "
        "open the LUMENOR_UI address");
    return {UiHost::system_browser, std::nullopt};
  }
  if (browser && state) {
    if (const auto h =
            open_browser_window(platform.windows, platform.processes, journal, platform.clock, *browser,
                                file_url(*page), *state / "browser", std::chrono::seconds(20))) {
      spdlog::info("UI host: {} in app mode as the main window", *browser);
      return {UiHost::browser_window, h, page};
    }
  }
  spdlog::info("UI host: the system browser, no main window");
  sys::open_browser(file_url(*page));
  return {UiHost::system_browser, std::nullopt, page};
}

}  // namespace lumenor
