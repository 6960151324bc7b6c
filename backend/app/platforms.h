#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/main_loop.h"
#include "platform/open_dialog.h"
#include "platform/platform.h"
#include "text/expected.h"

namespace lumenor {

// The seams of one platform, owned together, plus the main window where the platform has one.
class Platforms {
 public:
  virtual ~Platforms() = default;
  virtual Platform platform() = 0;
  virtual std::optional<win::Hwnd> open_main_window() = 0;
  // Shows the UI at url in the main window through the platform's embedded web view and
  // answers that window, or why not: there is none, or it does not start.
  virtual Expected<win::Hwnd> embed_ui(const std::string& url) = 0;
  virtual void on_main_window_resized(std::function<void()> listener) = 0;
  // Called on the main thread when the screen's size or scale changes.
  virtual void on_display_changed(std::function<void()> listener) = 0;
  // The loop of the main window's thread; none where the host runs a loop of its own.
  virtual MainLoop* main_loop() = 0;
  // Called on the main thread when the user's session ends; the process ends soon after.
  virtual void on_session_end(std::function<void()> listener) = 0;
  virtual std::optional<std::string> open_dialog(const DialogOptions& options) = 0;
  // Called on the main loop's thread when the UI host of embed_ui ended and could not be made
  // again; a platform whose UI cannot be lost never calls it.
  virtual void on_ui_lost(std::function<void()> listener) { (void)listener; }
};

struct SimOptions {
  // The open dialog answers with this file's content (cancelled when it is missing or
  // empty), so that tests can script it.
  std::string dialog_answer_file;
  // The scripted world to start from; empty: nothing installed, nothing running.
  std::string world_file;
};

// "sim" everywhere; "win32" on Windows. The error names an unknown platform or what in the sim
// world cannot be loaded. The process's environment outlives the platforms.
Expected<std::unique_ptr<Platforms>> make_platform(const std::string& name, const SimOptions& sim,
                                                   ProcessEnvironment& process);
std::string default_platform_name();

}  // namespace lumenor
