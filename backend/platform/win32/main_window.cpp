#include "platform/win32/main_window.h"

#include <windows.h>

namespace lumenor::win32 {

namespace {

constexpr UINT kRunTasks = WM_APP + 1;
constexpr UINT kQuit = WM_APP + 2;
constexpr wchar_t kClass[] = L"LumenorMainWindow";

HWND hwnd(win::Hwnd h) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(h)); }

LRESULT CALLBACK window_proc(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* window = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  if (!window) return DefWindowProcW(h, message, wparam, lparam);
  switch (message) {
    case kRunTasks:
      window->run_tasks();
      return 0;
    case kQuit:
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      window->on_size(wparam == SIZE_MINIMIZED);
      return 0;
    case WM_ACTIVATE:
      DefWindowProcW(h, message, wparam, lparam);
      if (LOWORD(wparam) != WA_INACTIVE && !HIWORD(wparam)) window->on_activated();
      return 0;
    case WM_SETFOCUS:
      window->on_activated();
      return 0;
    // The window is stretched over the primary screen again rather than moved to the suggested
    // rectangle, which only scales it.
    case WM_DISPLAYCHANGE:
    case WM_DPICHANGED:
      window->on_display_change();
      return 0;
    case WM_CLOSE:
      // The shut-down runs after the loop, with the window still there to give things back.
      window->quit(0);
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wparam) window->on_session_ending();
      return 0;
    default:
      return DefWindowProcW(h, message, wparam, lparam);
  }
}

}  // namespace

MainWindow::MainWindow() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = kClass;
  RegisterClassExW(&wc);  // fails harmlessly when a second window registers it again
  const HWND h = CreateWindowExW(WS_EX_APPWINDOW, kClass, L"Lumenor", WS_POPUP, 0, 0, 1280, 800, nullptr,
                                 nullptr, instance, this);
  hwnd_ = static_cast<win::Hwnd>(reinterpret_cast<std::uintptr_t>(h));
}

MainWindow::~MainWindow() {
  if (hwnd_) {
    SetWindowLongPtrW(hwnd(hwnd_), GWLP_USERDATA, 0);
    DestroyWindow(hwnd(hwnd_));
  }
}

void MainWindow::post(std::function<void()> task) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    wake = !wake_posted_;
    wake_posted_ = true;
  }
  // One wake-up message for any number of tasks: the thread's queue has a hard limit.
  if (wake) PostMessageW(hwnd(hwnd_), kRunTasks, 0, 0);
}

void MainWindow::quit(int code) {
  {
    std::lock_guard lock(mutex_);
    if (exit_code_) return;
    exit_code_ = code;
  }
  PostMessageW(hwnd(hwnd_), kQuit, 0, 0);
}

int MainWindow::run() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  std::lock_guard lock(mutex_);
  return exit_code_.value_or(static_cast<int>(msg.wParam));
}

void MainWindow::run_tasks() noexcept {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(tasks_);
    wake_posted_ = false;
  }
  for (auto& task : batch) task();
}

void MainWindow::on_size(bool minimized) const {
  if (events_.minimized) events_.minimized(minimized);
  if (events_.resized) events_.resized();
}

void MainWindow::on_display_change() const {
  if (events_.display_changed) events_.display_changed();
}

void MainWindow::on_activated() const {
  if (events_.activated) events_.activated();
}

void MainWindow::on_session_ending() const {
  if (events_.session_ending) events_.session_ending();
}

}  // namespace lumenor::win32
