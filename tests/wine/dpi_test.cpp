// The real program at 144 DPI (150 %): its manifest makes it per-monitor DPI aware, so its
// main window covers the whole display in physical pixels, and a display change stretches it
// again. The helper stands in for the browser whose window is the main window under Wine.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/win32/utf16.h"
#include "wine_support.h"

// After the project headers: its macros share the names of the values in win32_values.h.
#include <windows.h>

namespace lumenor::wine {
namespace {

using namespace std::chrono_literals;

constexpr wchar_t kDesktop[] = L"Control Panel\\Desktop";

HWND native(win::Hwnd h) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(h)); }

// The display's mode: the X screen's size in pixels, whatever the scale.
std::pair<int, int> display_size() {
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode);
  return {static_cast<int>(mode.dmPelsWidth), static_cast<int>(mode.dmPelsHeight)};
}

bool within(std::chrono::seconds limit, const std::function<bool()>& test) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!test()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Sleep(50);
  }
  return true;
}

class Dpi : public WineTest {
 protected:
  void SetUp() override {
    // The rectangles this test reads are physical ones.
    ASSERT_TRUE(SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE));
    std::filesystem::remove_all(data_);
    std::filesystem::create_directories(data_);
    const DWORD size = sizeof saved_dpi_;
    had_dpi_ = RegGetValueW(HKEY_CURRENT_USER, kDesktop, L"LogPixels", RRF_RT_REG_DWORD, nullptr, &saved_dpi_,
                            const_cast<DWORD*>(&size)) == ERROR_SUCCESS;
    set_dpi(144);
    _wputenv_s(L"LUMENOR_BROWSER", win32::widen(helper_path()).c_str());
  }
  void TearDown() override {
    WineTest::TearDown();
    _wputenv_s(L"LUMENOR_BROWSER", L"");
    if (had_dpi_)
      set_dpi(saved_dpi_);
    else
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kDesktop, L"LogPixels");
  }
  static void set_dpi(DWORD dpi) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kDesktop, L"LogPixels", REG_DWORD, &dpi, sizeof dpi),
              ERROR_SUCCESS);
  }

  const std::filesystem::path dir_ = std::filesystem::path(helper_path()).parent_path();
  const std::filesystem::path program_ = (dir_ / ".." / ".." / "backend" / "lumenor.exe").lexically_normal();
  const std::filesystem::path data_ = std::filesystem::temp_directory_path() / "lumenor-dpi";
  DWORD saved_dpi_ = 0;
  bool had_dpi_ = false;
};

TEST_F(Dpi, PerMonitorAwareTheMainWindowCoversTheDisplayAndFollowsItsChanges) {
  const auto token = data_ / "token";
  win32::Win32Processes processes;
  const SpawnResult started =
      processes.spawn(program_.string(), {"--platform", "win32", "--token-file", token.string()}, 0);
  ASSERT_TRUE(std::holds_alternative<win::Pid>(started));
  const win::Pid pid = std::get<win::Pid>(started);
  track(pid);
  ASSERT_TRUE(within(60s, [&] { return std::filesystem::exists(token); })) << "it serves the UI";
  const auto own = find_window("Lumenor");
  const auto browser = find_window("Stand-in browser");
  ASSERT_TRUE(own && browser);
  track(w.windows.window_thread_process(*browser).process);

  EXPECT_EQ(GetDpiForWindow(native(*own)), 144u) << "the display's scale reaches the program";
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetWindowDpiAwarenessContext(native(*own))),
            DPI_AWARENESS_PER_MONITOR_AWARE);

  const auto [width, height] = display_size();
  EXPECT_EQ(width, 1920) << "with-wine.sh's X display";
  const Rect full{0, 0, width, height};
  EXPECT_TRUE(eventually([&] { return window_rect(*browser) == full; }))
      << window_rect(*browser).right << "x" << window_rect(*browser).bottom;

  // Xvfb keeps one size, so the change is the message Windows sends after one; the program
  // stretches the main window over the screen again, whatever rectangle it has now.
  for (const UINT message : {WM_DISPLAYCHANGE, WM_DPICHANGED}) {
    SetWindowPos(native(*browser), nullptr, 100, 100, 800, 600, SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_EQ(window_rect(*browser), (Rect{100, 100, 900, 700}));
    PostMessageW(native(*own), message, message == WM_DPICHANGED ? MAKEWPARAM(144, 144) : 32,
                 message == WM_DPICHANGED ? 0 : MAKELPARAM(width, height));
    EXPECT_TRUE(eventually([&] { return window_rect(*browser) == full; })) << message;
  }

  PostMessageW(native(*own), WM_CLOSE, 0, 0);
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  ASSERT_TRUE(process);
  EXPECT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0) << "it ends when its window is closed";
  CloseHandle(process);
}

}  // namespace
}  // namespace lumenor::wine
