// Which host shows the UI: the WebView2 runtime lookup, the loader against a stand-in runtime
// of our own, and the browser's app window where WebView2 is missing or fails.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "app/ui_host.h"
#include "platform/system.h"
#include "platform/win32/utf16.h"
#include "platform/win32/webview2.h"
#include "wine_support.h"

// After the project headers: its macros share the names of the values in win32_values.h.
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
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kClientState, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring value = folder.wstring();
    RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  ~InstalledRuntime() { RegDeleteKeyExW(HKEY_CURRENT_USER, kClientState, KEY_WOW64_32KEY, 0); }
};

void expect_browser_window_shows_the_ui(RealWorld& w) {
  const StandInBrowser browser;
  const auto seams = make_platform("win32", {});
  const ShownUi shown = show_ui(*seams, w.shell, "http://127.0.0.1:9/#token=t");
  ASSERT_EQ(shown.host, UiHost::browser_window);
  ASSERT_TRUE(shown.main_window);
  track(w.windows.window_thread_process(*shown.main_window).process);
  EXPECT_EQ(w.windows.window_text(*shown.main_window), "Stand-in browser");
}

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
  ASSERT_TRUE(std::holds_alternative<long>(found));
  EXPECT_EQ(std::get<long>(found), static_cast<long>(0x80070002));
  expect_browser_window_shows_the_ui(w);
}

TEST_F(Host, StandInRuntimeIsFoundThroughTheRegistryGetsTheUserDataFolderAndItsFailureFallsBack) {
  const auto folder = std::filesystem::temp_directory_path() / "lumenor-runtime" / "131.0.2903.146";
  const auto dll = folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll";
  std::filesystem::create_directories(dll.parent_path());
  std::filesystem::copy_file(std::filesystem::path(helper_path()).parent_path() / "lumenor_fake_runtime.dll",
                             dll, std::filesystem::copy_options::overwrite_existing);
  auto args_file = dll;
  args_file += ".args";
  std::filesystem::remove(args_file);
  const InstalledRuntime installed(folder);

  const auto found = win32::find_webview_runtime();
  ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(found));
  EXPECT_EQ(std::get<std::filesystem::path>(found), dll);

  expect_browser_window_shows_the_ui(w);
  const auto args = key_values(args_file);
  ASSERT_FALSE(args.empty()) << "the entry point was not called";
  EXPECT_EQ(args.at("first"), "1");
  EXPECT_EQ(args.at("runtime_type"), "0") << "an installed runtime";
  EXPECT_EQ(args.at("user_data"), (*sys::local_app_data() / "Lumenor" / "WebView2").string());
  EXPECT_EQ(args.at("options"), "null");
  EXPECT_EQ(args.at("handler"), "answers") << "the handler answers for its own interface";
}

}  // namespace
}  // namespace lumenor::wine
