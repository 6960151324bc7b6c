// Which host shows the UI: the WebView2 runtime lookup, the loader against a stand-in runtime
// of our own, and the browser's app window where WebView2 is missing or fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "app/ui_host.h"
#include "platform/paths.h"
#include "platform/win32/utf16.h"
#include "platform/win32/webview2.h"
#include "wine_support.h"

#include <windows.h>

namespace lumenor::wine {
namespace {

using Host = WineTest;

constexpr wchar_t kClientState[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The helper program stands in for the browser while the test runs.
struct StandInBrowser {
  StandInBrowser() { _wputenv_s(L"LUMENOR_BROWSER", win32::widen(helper_path()).c_str()); }
  ~StandInBrowser() { _wputenv_s(L"LUMENOR_BROWSER", L""); }
};

// The registry value a per-user runtime install writes, naming folder; gone after the test.
struct InstalledRuntime {
  explicit InstalledRuntime(const std::filesystem::path& folder) {
    HKEY key = nullptr;
    // The key is made in the 32-bit registry view, and the destructor must name the same view to
    // delete it. This is an EXPECT because an ASSERT cannot return from a constructor.
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kClientState, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring value = folder.wstring();
    // The size is in bytes and counts the closing null: a path of 10 characters is stored as 22
    // bytes.
    RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  ~InstalledRuntime() { RegDeleteKeyExW(HKEY_CURRENT_USER, kClientState, KEY_WOW64_32KEY, 0); }
};

// The stand-in runtime makes a controller and a web view while the test runs.
struct RuntimeMakesController {
  RuntimeMakesController() { _wputenv_s(L"LUMENOR_FAKE_RUNTIME", L"controller"); }
  ~RuntimeMakesController() { _wputenv_s(L"LUMENOR_FAKE_RUNTIME", L""); }
};

std::filesystem::path runtime_folder() {
  return std::filesystem::temp_directory_path() / "lumenor-runtime" / "131.0.2903.146";
}

// The stand-in runtime's DLL where the registry value leads; copied once, as the loader keeps
// it loaded for the life of the process.
std::filesystem::path install_stand_in_runtime() {
  const auto dll = runtime_folder() / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll";
  // Finds the DLL only if this process has already loaded it from this path. A loaded DLL cannot
  // be overwritten, so copying it again would throw.
  if (GetModuleHandleW(dll.c_str())) return dll;
  std::filesystem::create_directories(dll.parent_path());
  std::filesystem::copy_file(std::filesystem::path(helper_path()).parent_path() / "lumenor_fake_runtime.dll",
                             dll, std::filesystem::copy_options::overwrite_existing);
  return dll;
}

// The calls the host made on the stand-in's objects since the last look, one per entry.
std::vector<std::string> runtime_calls(const std::filesystem::path& dll) {
  using Calls = const char* (*)();
  const auto calls = reinterpret_cast<Calls>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(dll.c_str()), "lumenor_fake_runtime_calls")));
  std::vector<std::string> out;
  std::istringstream in(calls ? calls() : "");
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Runs what was posted to this thread's windows: the main window belongs to the test's thread.
void pump() {
  MSG msg;
  // Takes messages until the queue is empty and never waits for new ones.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

std::string client_bounds(HWND h) {
  RECT r{};
  GetClientRect(h, &r);
  return "put_Bounds " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
         std::to_string(r.right) + " " + std::to_string(r.bottom);
}

bool has(const std::vector<std::string>& calls, const std::string& call) {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Searched from the back, because one change of the window may set the bounds more than once and
// only the final ones count. The text for no match can never equal a client_bounds result.
std::string last_bounds(const std::vector<std::string>& calls) {
  const auto it = std::find_if(calls.rbegin(), calls.rend(),
                               [](const std::string& c) { return c.rfind("put_Bounds ", 0) == 0; });
  return it == calls.rend() ? "no bounds" : *it;
}

// Expects show_ui to end up with the browser's window, whatever kept WebView2 from being used. A
// failed ASSERT leaves this function only, and the calling test goes on.
void expect_browser_window_shows_the_ui(RealWorld& w) {
  const StandInBrowser browser;
  const auto seams = *make_platform("win32", {}, w.environment);
  RescueJournal journal;
  const ShownUi shown = show_ui(*seams, "http://127.0.0.1:9/#token=t", journal);
  ASSERT_EQ(shown.host, UiHost::browser_window);
  ASSERT_TRUE(shown.main_window);
  // show_ui started this process, not start_helper, so its id is taken from the window and
  // recorded for the clean-up.
  track(w.windows.window_thread_process(*shown.main_window).process);
  EXPECT_EQ(w.windows.window_text(*shown.main_window), "Stand-in browser");
}

// Splits at the first equals sign, so a value may contain more of them. Lines without one are
// skipped, a repeated key keeps its last value, and a missing file gives an empty map.
std::map<std::string, std::string> key_values(const std::filesystem::path& file) {
  std::map<std::string, std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

TEST_F(Host, WithoutWebView2TheLookupAnswersFileNotFoundAndABrowserWindowShowsTheUi) {
  const auto found = win32::find_webview_runtime();
  ASSERT_FALSE(found);
  // The code is a signed 32-bit long: 0x80070002 is 2147942402, and less 4294967296 that is the
  // -2147024894 in the message.
  EXPECT_EQ(found.error().code, static_cast<long>(0x80070002));
  EXPECT_EQ(found.error().message, "no WebView2 runtime is installed (HRESULT -2147024894)");
  expect_browser_window_shows_the_ui(w);
}

TEST_F(Host, StandInRuntimeIsFoundThroughTheRegistryGetsTheUserDataFolderAndItsFailureFallsBack) {
  const auto dll = install_stand_in_runtime();
  auto args_file = dll;
  // Appends to the file name itself, giving a file beside the DLL that ends in .dll.args.
  args_file += ".args";
  // Removes what an earlier run left, so that arguments found below prove a call made in this
  // test.
  std::filesystem::remove(args_file);
  const InstalledRuntime installed(runtime_folder());

  const auto found = win32::find_webview_runtime();
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(*found, dll);

  expect_browser_window_shows_the_ui(w);
  const auto args = key_values(args_file);
  ASSERT_FALSE(args.empty()) << "the entry point was not called";
  EXPECT_EQ(args.at("first"), "1");
  EXPECT_EQ(args.at("runtime_type"), "0") << "an installed runtime";
  EXPECT_EQ(args.at("user_data"), (*paths::state_folder(w.environment) / "WebView2").string());
  EXPECT_EQ(args.at("options"), "null");
  EXPECT_EQ(args.at("handler"), "answers") << "the handler answers for its own interface";

  // The stand-in fails the environment with E_FAIL: the error keeps it as its code.
  const auto seams = *make_platform("win32", {}, w.environment);
  // Called directly this time, since show_ui answers with the browser window and the error would
  // not be seen. E_FAIL is 0x80004005, which reads as -2147467259 when signed.
  const auto embedded = seams->embed_ui("http://127.0.0.1:9/#token=t");
  ASSERT_FALSE(embedded);
  EXPECT_EQ(embedded.error(), (Error{"no environment (HRESULT -2147467259)", static_cast<long>(E_FAIL)}));
}

TEST_F(Host, WebViewFollowsTheMainWindowFocusedOnActivationHiddenWhileMinimisedBoundToTheClientArea) {
  const auto dll = install_stand_in_runtime();
  const InstalledRuntime installed(runtime_folder());
  const RuntimeMakesController controller;
  const auto seams = *make_platform("win32", {}, w.environment);
  const std::string url = "http://127.0.0.1:9/#token=t";
  const auto embedded = seams->embed_ui(url);
  ASSERT_TRUE(embedded) << embedded.error().message;
  const HWND main = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(*embedded));

  const auto made = runtime_calls(dll);
  // The whole list is compared, order included: the settings are switched off and the bounds set
  // before the page is loaded.
  EXPECT_EQ(made, (std::vector<std::string>{"put_AreDefaultContextMenusEnabled 0", "put_AreDevToolsEnabled 0",
                                            "put_IsZoomControlEnabled 0", "put_IsStatusBarEnabled 0",
                                            client_bounds(main), "Navigate " + url}));

  ShowWindow(main, SW_SHOWNORMAL);
  // A second window takes the foreground first, so that bringing the main window forward is a real
  // activation.
  const HWND other = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(open_own_window("Elsewhere")));
  SetForegroundWindow(other);
  pump();
  // The result is dropped on purpose: this empties the record, and a MoveFocus found next must
  // come from the activation below.
  runtime_calls(dll);
  SetForegroundWindow(main);
  pump();
  // If the foreground did not change, the focus check that follows would say nothing about the
  // host.
  ASSERT_EQ(GetForegroundWindow(), main);
  EXPECT_TRUE(has(runtime_calls(dll), "MoveFocus 0")) << "the keys typed next would land nowhere";

  ShowWindow(main, SW_MINIMIZE);
  pump();
  ASSERT_TRUE(IsIconic(main));
  // Kept in a variable because both checks need the same calls and a second read would no longer
  // return them.
  const auto minimised = runtime_calls(dll);
  EXPECT_TRUE(has(minimised, "put_IsVisible 0"));
  EXPECT_FALSE(has(minimised, "put_IsVisible 1"));

  ShowWindow(main, SW_RESTORE);
  pump();
  ASSERT_FALSE(IsIconic(main));
  const auto restored = runtime_calls(dll);
  EXPECT_TRUE(has(restored, "put_IsVisible 1"));
  EXPECT_EQ(last_bounds(restored), client_bounds(main)) << "the restored client area, not the minimised one";

  // Changes only the size; place, stacking order and activation stay as they are. The check below
  // expects a client area as large as the window, so the frame takes no room from it.
  SetWindowPos(main, nullptr, 0, 0, 900, 500, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  pump();
  EXPECT_EQ(client_bounds(main), "put_Bounds 0 0 900 500");
  EXPECT_EQ(last_bounds(runtime_calls(dll)), client_bounds(main));
  // The clean-up after a test ends helper processes, not windows of the test's own process, so
  // this one is destroyed here.
  DestroyWindow(other);
}

}  // namespace
}  // namespace lumenor::wine
