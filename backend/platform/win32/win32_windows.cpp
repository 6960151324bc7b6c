#include "platform/win32/win32_windows.h"

#include "platform/win32/utf16.h"

#include <windows.h>

namespace lumenor::win32 {

namespace {
// The special insert-after values pass through here as well: HWND_TOPMOST, all bits set, becomes
// the pointer value -1 that user32 expects.
HWND hwnd(win::Hwnd h) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(h)); }
win::Hwnd handle(HWND h) { return static_cast<win::Hwnd>(reinterpret_cast<std::uintptr_t>(h)); }

// A window of another thread is moved by that thread's own message loop: the synchronous
// calls wait for it, forever when its program hangs. Such windows get the asynchronous forms,
// which queue the change and return at once.
bool of_another_thread(HWND h) { return GetWindowThreadProcessId(h, nullptr) != GetCurrentThreadId(); }

// Long enough for a busy program to answer, short enough that a pass over a few hung
// windows stays unnoticed.
constexpr UINT kAnswerTimeoutMs = 200;
}  // namespace

bool Win32Windows::set_window_pos(win::Hwnd h, win::Hwnd insert_after, int x, int y, int cx, int cy,
                                  std::uint32_t flags) {
  // With this flag the new position may not be in effect yet when the call returns.
  if (of_another_thread(hwnd(h))) flags |= SWP_ASYNCWINDOWPOS;
  return SetWindowPos(hwnd(h), hwnd(insert_after), x, y, cx, cy, flags) != FALSE;
}

// The result depends on the branch: ShowWindowAsync tells whether the request was started,
// ShowWindow whether the window was visible before.
bool Win32Windows::show_window(win::Hwnd h, int cmd) {
  if (of_another_thread(hwnd(h))) return ShowWindowAsync(hwnd(h), cmd) != FALSE;
  return ShowWindow(hwnd(h), cmd) != FALSE;
}

bool Win32Windows::is_window(win::Hwnd h) { return IsWindow(hwnd(h)) != FALSE; }

bool Win32Windows::is_window_visible(win::Hwnd h) { return IsWindowVisible(hwnd(h)) != FALSE; }

bool Win32Windows::is_iconic(win::Hwnd h) { return IsIconic(hwnd(h)) != FALSE; }

std::optional<WindowSize> Win32Windows::client_size(win::Hwnd h) {
  RECT r{};
  if (!GetClientRect(hwnd(h), &r)) return std::nullopt;
  return WindowSize{r.right - r.left, r.bottom - r.top};
}

std::optional<WindowRect> Win32Windows::window_rect(win::Hwnd h) {
  RECT r{};
  if (!GetWindowRect(hwnd(h), &r)) return std::nullopt;
  // The right and bottom edges lie just outside the window, so left 100 and right 900 give a width
  // of 800.
  return WindowRect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

int Win32Windows::system_metrics(int index) { return GetSystemMetrics(index); }

// A result of 0 can be the stored value or a failure.
std::int64_t Win32Windows::get_window_long(win::Hwnd h, int index) {
  return GetWindowLongPtrW(hwnd(h), index);
}

std::optional<std::int64_t> Win32Windows::set_window_long(win::Hwnd h, int index, std::int64_t value) {
  // 0 is also a valid value before: only the error code tells a refusal.
  SetLastError(0);
  const LONG_PTR before = SetWindowLongPtrW(hwnd(h), index, static_cast<LONG_PTR>(value));
  if (before == 0 && GetLastError() != 0) return std::nullopt;
  return before;
}

std::vector<win::Hwnd> Win32Windows::enum_windows() {
  std::vector<win::Hwnd> out;
  // The lambda captures nothing, as a Win32 callback must be a plain function, so the vector
  // travels through the parameter. EnumWindows returns only after the last callback, which keeps
  // the pointer valid.
  EnumWindows(
      [](HWND h, LPARAM param) -> BOOL {
        reinterpret_cast<std::vector<win::Hwnd>*>(param)->push_back(handle(h));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

std::string Win32Windows::window_text(win::Hwnd h) {
  const int n = GetWindowTextLengthW(hwnd(h));
  if (n < 1) return {};
  std::wstring buffer(static_cast<std::size_t>(n) + 1, L'\0');
  GetWindowTextW(hwnd(h), buffer.data(), n + 1);
  // The text can change after its length was read. If "Title" became "Tab", the cut leaves 3
  // characters; the zero-filled buffer ensures that a terminator is found.
  buffer.resize(buffer.find(L'\0'));
  return narrow(buffer);
}

std::string Win32Windows::class_name(win::Hwnd h) {
  wchar_t buffer[257] = L"";  // class names are at most 256 characters
  const int n = GetClassNameW(hwnd(h), buffer, 257);
  return n > 0 ? narrow(std::wstring_view(buffer, static_cast<std::size_t>(n))) : std::string{};
}

win::Hwnd Win32Windows::foreground_window() { return handle(GetForegroundWindow()); }

bool Win32Windows::set_foreground_window(win::Hwnd h) { return SetForegroundWindow(hwnd(h)) != FALSE; }

bool Win32Windows::allow_set_foreground_window(win::Pid pid) {
  return AllowSetForegroundWindow(pid) != FALSE;
}

ThreadProcess Win32Windows::window_thread_process(win::Hwnd h) {
  DWORD pid = 0;
  const DWORD tid = GetWindowThreadProcessId(hwnd(h), &pid);
  // Both ids are 0 when the window does not exist.
  return {tid, pid};
}

win::Tid Win32Windows::current_thread_id() { return GetCurrentThreadId(); }

bool Win32Windows::answers(win::Hwnd h) {
  if (!of_another_thread(hwnd(h))) return IsWindow(hwnd(h)) != FALSE;
  // IsHungAppWindow knows a program that stopped taking messages for 5 s; WM_NULL, with
  // SMTO_ABORTIFHUNG, tells one that stopped just now within the time-out.
  if (IsHungAppWindow(hwnd(h))) return false;
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutW(hwnd(h), WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_ERRORONEXIT, kAnswerTimeoutMs,
                             &ignored) != 0;
}

// Only queues the message; the window itself decides whether to close.
bool Win32Windows::post_close(win::Hwnd h) { return PostMessageW(hwnd(h), WM_CLOSE, 0, 0) != FALSE; }

}  // namespace lumenor::win32
