#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/win32_values.h"
#include "text/expected.h"

namespace lumenor::win32 {

// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): no WebView2 runtime is installed.
inline constexpr long kRuntimeNotFound = static_cast<long>(0x80070002);

// The client DLL of the WebView2 runtime to load now, found as the runtime's loader finds it
// (platform/webview2_lookup.h: the browser-folder overrides, then the installed channels); an
// error with the code kRuntimeNotFound when none names a DLL that exists.
Expected<std::filesystem::path> find_webview_runtime();

// The UI drawn by WebView2 inside a window of this thread, which must run a message loop.
class WebView {
 public:
  struct Impl;
  // Loads the runtime, creates the web view in parent with its user data under user_data,
  // turns off what a shell has no use for (context menus, dev tools, zoom, status bar) and
  // navigates to url. Runs the thread's messages until that is done, failed or timeout has
  // passed; the error, with the HRESULT as its code where there is one, when it did not happen.
  static Expected<std::unique_ptr<WebView>> start(win::Hwnd parent, const std::string& url,
                                                  const std::filesystem::path& user_data,
                                                  std::chrono::milliseconds timeout);
  explicit WebView(std::shared_ptr<Impl> impl);
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // Called on the window's thread when the web view ended and could not be made again (each
  // new one loads the runtime installed then): the UI needs another host.
  void on_lost(std::function<void(const std::string&)> listener);
  // The web view covers the parent's client area; call on every WM_SIZE.
  void fit();
  // Gives the keyboard focus to the page; call when the parent is activated.
  void focus();
  // A hidden view stops drawing and its page is told so; call with false when the parent is
  // minimised, true when it is restored.
  void set_visible(bool visible);

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace lumenor::win32
