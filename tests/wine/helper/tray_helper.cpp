// "helper tray LOG": a program with a notification icon, through the real Shell_NotifyIconW.
// It adds icon 7 (version 4) and adds it again on TaskbarCreated; WM_APP+1 changes the tip,
// WM_APP+2 shows a balloon, WM_APP+3 deletes the icon. Each line of LOG says what happened:
// "added 1" (the call's result), "readded 1", "modified 1", "balloon 1", "deleted 1", and
// "cb WPARAM LPARAM" (hex) for every callback the tray sends.
// "helper work-area FILE" writes SPI_GETWORKAREA as "left top right bottom".
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

constexpr UINT kCallback = WM_APP + 5;
FILE* tray_log = nullptr;
UINT taskbar_created = 0;

void note(const char* what, unsigned long long a, unsigned long long b = 0, bool two = false) {
  if (two)
    std::fprintf(tray_log, "%s %llx %llx\n", what, a, b);
  else
    std::fprintf(tray_log, "%s %llu\n", what, a);
  std::fflush(tray_log);
}

NOTIFYICONDATAW data(HWND h) {
  NOTIFYICONDATAW n{};
  n.cbSize = sizeof n;
  n.hWnd = h;
  n.uID = 7;
  return n;
}

BOOL add(HWND h) {
  NOTIFYICONDATAW n = data(h);
  n.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  n.uCallbackMessage = kCallback;
  n.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  wcscpy_s(n.szTip, L"helper tip");
  const BOOL added = Shell_NotifyIconW(NIM_ADD, &n);
  n.uVersion = NOTIFYICON_VERSION_4;
  Shell_NotifyIconW(NIM_SETVERSION, &n);
  return added;
}

LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == kCallback) note("cb", w, static_cast<unsigned long long>(l) & 0xFFFFFFFF, true);
  if (msg == taskbar_created && taskbar_created) note("readded", add(h));
  if (msg == WM_APP + 1) {
    NOTIFYICONDATAW n = data(h);
    n.uFlags = NIF_TIP;
    wcscpy_s(n.szTip, L"second tip");
    note("modified", Shell_NotifyIconW(NIM_MODIFY, &n));
  }
  if (msg == WM_APP + 2) {
    NOTIFYICONDATAW n = data(h);
    n.uFlags = NIF_INFO;
    wcscpy_s(n.szInfo, L"Three new messages");
    wcscpy_s(n.szInfoTitle, L"Helper");
    n.dwInfoFlags = NIIF_WARNING;
    note("balloon", Shell_NotifyIconW(NIM_MODIFY, &n));
  }
  if (msg == WM_APP + 3) {
    NOTIFYICONDATAW n = data(h);
    note("deleted", Shell_NotifyIconW(NIM_DELETE, &n));
  }
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(h, msg, w, l);
}

}  // namespace

int tray_icon(const std::wstring& log) {
  tray_log = _wfopen(log.c_str(), L"a");
  if (!tray_log) return 3;
  taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  WNDCLASSW c{};
  c.lpfnWndProc = proc;
  c.hInstance = GetModuleHandleW(nullptr);
  c.lpszClassName = L"LumenorTrayHelper";
  RegisterClassW(&c);
  // A top-level window, hidden, as programs that live in the tray have.
  HWND h = CreateWindowExW(0, c.lpszClassName, L"Lumenor tray helper", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                           nullptr, nullptr, c.hInstance, nullptr);
  if (!h) return 4;
  note("added", add(h));
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  return 0;
}

int print_work_area(const std::wstring& file) {
  RECT rc{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &rc, 0)) return 5;
  FILE* out = _wfopen(file.c_str(), L"w");
  if (!out) return 3;
  std::fprintf(out, "%ld %ld %ld %ld\n", rc.left, rc.top, rc.right, rc.bottom);
  std::fclose(out);
  return 0;
}
