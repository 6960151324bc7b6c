#include "platform/win32/win32_tray.h"

#include <chrono>
#include <cstring>
#include <span>
#include <vector>

#include <windows.h>

namespace lumenor::win32 {

namespace {

constexpr wchar_t kTrayClass[] = L"Shell_TrayWnd";
constexpr wchar_t kNotifyClass[] = L"TrayNotifyWnd";

LRESULT CALLBACK tray_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* tray = reinterpret_cast<Win32Tray*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_COPYDATA: {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      if (!tray || !data) return 0;
      return static_cast<LRESULT>(tray->deliver(static_cast<win::Hwnd>(wparam), data->dwData, data->lpData,
                                                data->lpData ? data->cbData : 0));
    }
    // Never shown: it is only the address programs send to.
    case WM_WINDOWPOSCHANGING:
      reinterpret_cast<WINDOWPOS*>(lparam)->flags &= ~static_cast<UINT>(SWP_SHOWWINDOW);
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

// Top-down BGRA of an icon; where its colours carry no alpha, the mask gives it.
std::optional<IconPixels> pixels_of(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return std::nullopt;
  std::optional<IconPixels> out;
  BITMAP bitmap{};
  const HBITMAP source = info.hbmColor ? info.hbmColor : info.hbmMask;
  if (source && GetObjectW(source, sizeof bitmap, &bitmap) && bitmap.bmWidth > 0 && bitmap.bmHeight > 0) {
    const int w = bitmap.bmWidth;
    const int h = info.hbmColor ? bitmap.bmHeight : bitmap.bmHeight / 2;
    BITMAPINFO request{};
    request.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    request.bmiHeader.biWidth = w;
    request.bmiHeader.biHeight = -h;
    request.bmiHeader.biPlanes = 1;
    request.bmiHeader.biBitCount = 32;
    request.bmiHeader.biCompression = BI_RGB;
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    std::vector<std::uint8_t> bgra(n), mask(n);
    HDC screen = GetDC(nullptr);
    const bool colour = info.hbmColor && GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(h),
                                                   bgra.data(), &request, DIB_RGB_COLORS) == h;
    const bool masked =
        GetDIBits(screen, info.hbmMask, 0, static_cast<UINT>(h), mask.data(), &request, DIB_RGB_COLORS) == h;
    ReleaseDC(nullptr, screen);
    if (colour) {
      bool any_alpha = false;
      for (std::size_t i = 3; i < n; i += 4) any_alpha = any_alpha || bgra[i] != 0;
      if (!any_alpha)
        for (std::size_t i = 0; i < n; i += 4) bgra[i + 3] = masked && mask[i] ? 0 : 255;
      out = IconPixels{w, h, std::move(bgra)};
    }
  }
  // GetIconInfo hands over copies of both bitmaps.
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return out;
}

}  // namespace

Win32Tray::~Win32Tray() { close(); }

bool Win32Tray::open() {
  std::unique_lock lock(mutex_);
  if (started_) return window_ != 0;
  started_ = true;
  thread_ = std::thread([this] { run(); });
  changed_.wait(lock, [this] { return window_ != 0 || ended_; });
  return window_ != 0;
}

void Win32Tray::run() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW tray{};
  tray.cbSize = sizeof tray;
  tray.style = CS_DBLCLKS;
  tray.lpfnWndProc = tray_proc;
  tray.hInstance = instance;
  tray.lpszClassName = kTrayClass;
  RegisterClassExW(&tray);
  WNDCLASSEXW notify = tray;
  notify.lpfnWndProc = DefWindowProcW;
  notify.lpszClassName = kNotifyClass;
  RegisterClassExW(&notify);
  // Topmost, so FindWindow finds it before any other Shell_TrayWnd.
  HWND hwnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kTrayClass, L"",
                              WS_POPUP | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, 0, 0, nullptr, nullptr,
                              instance, this);
  if (hwnd) CreateWindowExW(0, kNotifyClass, L"", WS_CHILD, 0, 0, 0, 0, hwnd, nullptr, instance, nullptr);
  // Programs of lower integrity (a browser's sandbox, say) still reach it.
  if (hwnd) ChangeWindowMessageFilterEx(hwnd, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
  {
    std::lock_guard lock(mutex_);
    window_ = reinterpret_cast<win::Hwnd>(hwnd);
    ended_ = hwnd == nullptr;
  }
  changed_.notify_all();
  if (hwnd) {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  UnregisterClassW(kNotifyClass, instance);
  UnregisterClassW(kTrayClass, instance);
  {
    std::lock_guard lock(mutex_);
    window_ = 0;
    ended_ = true;
  }
  changed_.notify_all();
}

void Win32Tray::attach(Sink sink) {
  {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
    if (!sink_ || !window_) return;
  }
  // Programs started before the shell add their icons again.
  SendNotifyMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
}

void Win32Tray::close() {
  HWND hwnd = nullptr;
  {
    std::lock_guard lock(mutex_);
    sink_ = nullptr;
    hwnd = reinterpret_cast<HWND>(window_);
  }
  if (hwnd) PostMessageW(hwnd, WM_CLOSE, 0, 0);
  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) return;
  // A window thread stuck in a program's request must not keep Explorer from starting long.
  if (changed_.wait_for(lock, std::chrono::seconds(2), [this] { return ended_; })) {
    lock.unlock();
    thread_.join();
  } else {
    thread_.detach();
  }
}

std::int64_t Win32Tray::deliver(win::Hwnd sender, std::uint64_t dw_data, const void* data, std::size_t size) {
  Sink sink;
  {
    std::lock_guard lock(mutex_);
    sink = sink_;
  }
  if (!sink) return 0;
  return sink(sender, dw_data, std::span(static_cast<const std::uint8_t*>(data), size));
}

bool Win32Tray::send_notify(win::Hwnd h, std::uint32_t message, std::uint64_t wparam, std::int64_t lparam) {
  return SendNotifyMessageW(reinterpret_cast<HWND>(h), message, static_cast<WPARAM>(wparam),
                            static_cast<LPARAM>(lparam)) != 0;
}

std::optional<IconPixels> Win32Tray::icon_pixels(std::uint64_t hicon) {
  // A copy first: the program may destroy its icon at any time.
  HICON copy = CopyIcon(reinterpret_cast<HICON>(hicon));
  if (!copy) return std::nullopt;
  auto out = pixels_of(copy);
  DestroyIcon(copy);
  return out;
}

bool Win32Tray::write_app_bar_answer(std::uint64_t shared_memory, win::Pid pid, const AppBarAnswer& answer) {
  // SHLockShared and SHUnlockShared are exported by ordinal only.
  using Lock = void*(WINAPI*)(HANDLE, DWORD);
  using Unlock = BOOL(WINAPI*)(void*);
  static const HMODULE shlwapi = LoadLibraryW(L"shlwapi.dll");
  if (!shlwapi) return false;
  const auto lock =
      reinterpret_cast<Lock>(reinterpret_cast<void*>(GetProcAddress(shlwapi, MAKEINTRESOURCEA(8))));
  const auto unlock =
      reinterpret_cast<Unlock>(reinterpret_cast<void*>(GetProcAddress(shlwapi, MAKEINTRESOURCEA(9))));
  if (!lock || !unlock) return false;
  auto* view = static_cast<std::uint8_t*>(lock(reinterpret_cast<HANDLE>(shared_memory), pid));
  if (!view) return false;
  // APPBARDATA as every sender shares it: 32-bit handle, 64-bit lParam, 40 bytes.
  const std::uint32_t fields[] = {40,
                                  static_cast<std::uint32_t>(answer.hwnd),
                                  answer.callback_message,
                                  answer.edge,
                                  static_cast<std::uint32_t>(answer.rc.left),
                                  static_cast<std::uint32_t>(answer.rc.top),
                                  static_cast<std::uint32_t>(answer.rc.right),
                                  static_cast<std::uint32_t>(answer.rc.bottom)};
  std::memcpy(view, fields, sizeof fields);
  std::memcpy(view + sizeof fields, &answer.lparam, sizeof answer.lparam);
  unlock(view);
  return true;
}

ScreenRect Win32Tray::primary_monitor() {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info))
    return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  return {info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom};
}

std::optional<ScreenRect> Win32Tray::work_area() {
  RECT rc{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &rc, 0)) return std::nullopt;
  return ScreenRect{rc.left, rc.top, rc.right, rc.bottom};
}

bool Win32Tray::set_work_area(const ScreenRect& r) {
  RECT rc{r.left, r.top, r.right, r.bottom};
  return SystemParametersInfoW(SPI_SETWORKAREA, 0, &rc, SPIF_SENDCHANGE) != 0;
}

win::Hwnd Win32Tray::tray_window() {
  std::lock_guard lock(mutex_);
  return window_;
}

}  // namespace lumenor::win32
