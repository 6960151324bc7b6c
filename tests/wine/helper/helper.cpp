// A small Win32 program that the wine tests drive: it opens titled windows, starts child
// processes, echoes its argument list and exits with a given code.
//
//   helper window TITLE [--minimized] [--ignore-close] [--delay MS] [--hang-after MS]
//                       [--log-keys FILE]   appends "down VK" / "up VK" (hex) per key message
//   helper send-keys KEY...     one SendInput call: +VK presses, -VK releases (VK in hex)
//   helper spawn ARGS...        start "helper ARGS..." and wait for it
//   helper detach ARGS...       start "helper ARGS..." and exit at once, leaving it an orphan
//   helper run PROGRAM ARGS...  start PROGRAM with ARGS, wait for it, exit with its exit code
//   helper start PROGRAM ARGS...  start PROGRAM with ARGS and exit at once
//   helper exit CODE
//   helper echo-args FILE ARGS...   write each argument on a line (UTF-8) to FILE
//   helper --app=URL ...        stands in for a browser in app mode: a framed window titled
//                               "Stand-in browser"
//   helper console-echo         in a console: print "ready cwd=DIR" then echo each line read
//                               (a terminal starts a program without arguments, so with none
//                               the mode comes from LUMENOR_HELPER_MODE, its argument from
//                               LUMENOR_HELPER_ARG, and print-env and probe-handle then stay)
//   helper hang                 never ends
//   helper print-env NAME       print NAME's value (standard output, or the console)
//   helper tray LOG             a program with a notification icon (see tray_helper.cpp)
//   helper work-area FILE       writes the work area to FILE
//   helper probe-handle VALUE   exit 0 when VALUE (decimal) is no handle of this process,
//                               1 when it is one (an inherited handle), and print which
//
// Copied as powershell.exe or netsh.exe it is a query that hangs: it starts "hang" (a child
// under the same name) and never ends.
//
// Copied under another program's name (Code.exe, QQ.exe, ...) and started with arguments
// that name none of its modes, it opens a window titled with its name and any non-option arguments
// ("Code D:\work\proj" for "Code.exe --new-window D:\work\proj").
// Any of its windows opens one more, titled "TITLE 2", when sent WM_APP.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool ignore_close = false;
FILE* key_log = nullptr;

HWND create_window(const std::wstring& title);

LRESULT CALLBACK window_proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_CLOSE && ignore_close) return 0;  // like a program asking to save first
  if (msg == WM_DESTROY) PostQuitMessage(0);
  if (msg == WM_TIMER) Sleep(INFINITE);  // a hung program: its messages are never handled again
  if (key_log && (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN || msg == WM_KEYUP || msg == WM_SYSKEYUP)) {
    std::fprintf(key_log, "%s %02X\n", msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN ? "down" : "up",
                 static_cast<unsigned>(w));
    std::fflush(key_log);
  }
  if (msg == WM_APP) {  // a program that opens a further window later
    wchar_t title[256];
    GetWindowTextW(h, title, 256);
    ShowWindow(create_window(std::wstring(title) + L" 2"), SW_SHOWNORMAL);
    return 0;
  }
  if (msg == WM_PAINT) {  // its title in the middle, so that a screenshot tells the windows apart
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    wchar_t title[256];
    const int n = GetWindowTextW(h, title, 256);
    RECT r;
    GetClientRect(h, &r);
    DrawTextW(dc, title, n, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcW(h, msg, w, l);
}

std::wstring quote(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

HWND create_window(const std::wstring& title) {
  static const ATOM window_class = [] {
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;  // the title stays centred when the shell resizes it
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"LumenorHelper";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    return RegisterClassW(&wc);
  }();
  return CreateWindowExW(WS_EX_APPWINDOW, MAKEINTATOM(window_class), title.c_str(), WS_OVERLAPPEDWINDOW, 50,
                         60, 400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

int open_window(const std::vector<std::wstring>& args) {
  bool minimized = false;
  DWORD delay = 0, hang_after = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == L"--hang-after" && i + 1 < args.size())
      hang_after = std::wcstoul(args[++i].c_str(), nullptr, 10);
    if (args[i] == L"--minimized") minimized = true;
    if (args[i] == L"--ignore-close") ignore_close = true;
    if (args[i] == L"--delay" && i + 1 < args.size()) delay = std::wcstoul(args[++i].c_str(), nullptr, 10);
    if (args[i] == L"--log-keys" && i + 1 < args.size()) key_log = _wfopen(args[++i].c_str(), L"wb");
  }
  Sleep(delay);
  HWND h = create_window(args[0]);
  ShowWindow(h, minimized ? SW_SHOWMINNOACTIVE : SW_SHOWNORMAL);
  if (hang_after) SetTimer(h, 1, hang_after, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

// As a keyboard would type them, from outside the test process.
int send_keys(const std::vector<std::wstring>& keys) {
  std::vector<INPUT> inputs;
  for (const auto& k : keys) {
    if (k.size() < 2 || (k[0] != L'+' && k[0] != L'-')) return 6;
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = static_cast<WORD>(std::wcstoul(k.c_str() + 1, nullptr, 16));
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(in.ki.wVk, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = k[0] == L'-' ? KEYEVENTF_KEYUP : 0;
    inputs.push_back(in);
  }
  const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  return sent == inputs.size() ? 0 : 7;
}

// Starts program with args; with wait, answers its exit code.
int start(const std::wstring& program, const std::vector<std::wstring>& args, bool wait) {
  std::wstring line = quote(program);
  for (const auto& a : args) line += L" " + quote(a);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return 3;
  DWORD code = 0;
  if (wait) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &code);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

int spawn(const std::vector<std::wstring>& args, bool wait) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return start(self, args, wait);
}

int echo_args(const std::vector<std::wstring>& args) {
  FILE* out = _wfopen(args[0].c_str(), L"wb");
  if (!out) return 4;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, args[i].c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, args[i].c_str(), -1, utf8.data(), n, nullptr, nullptr);
    std::fprintf(out, "%s\n", utf8.c_str());
  }
  std::fclose(out);
  return 0;
}

// Through CONOUT$ and CONIN$ themselves: a pseudo console under Wine passes on only what is
// written to the console, not a program's redirected standard output.
int console_echo() {
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE || in == INVALID_HANDLE_VALUE) return 5;
  auto say = [out](const std::wstring& text) {
    DWORD n = 0;
    WriteConsoleW(out, text.c_str(), static_cast<DWORD>(text.size()), &n, nullptr);
  };
  wchar_t cwd[MAX_PATH] = L"";
  GetCurrentDirectoryW(MAX_PATH, cwd);
  say(std::wstring(L"ready cwd=") + cwd + L"\r\n");
  wchar_t buffer[512];
  for (DWORD n = 0; ReadConsoleW(in, buffer, 512, &n, nullptr) && n > 0;) {
    std::wstring line(buffer, n);
    while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
    say(L"echo:" + line + L"\r\n");
    if (line == L"quit") return 0;
  }
  return 0;
}

// To the standard output when there is one, else to the console (a pseudo console under Wine
// shows only what is written to the console). In a terminal Wine hands the program the test's own
// standard output, so there it is the console always.
void print(const std::wstring& text, bool console_only) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), n, nullptr, nullptr);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  if (!console_only && (GetFileType(out) == FILE_TYPE_PIPE || GetFileType(out) == FILE_TYPE_DISK)) {
    WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    return;
  }
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  WriteConsoleW(console, text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr);
}

int print_env(const std::wstring& name, bool console_only = false) {
  wchar_t value[1024] = L"";
  const DWORD n = GetEnvironmentVariableW(name.c_str(), value, 1024);
  print(L"env " + name + L"=" + (n ? std::wstring(value) : L"(unset)") + L"\r\n", console_only);
  return n ? 0 : 1;
}

// A handle value the shell had open: if it is a live handle here too, it was inherited.
int probe_handle(const std::wstring& value, bool console_only = false) {
  const auto h =
      reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(value.c_str(), nullptr, 10)));
  HANDLE copy = nullptr;
  const bool held =
      DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
  if (held) CloseHandle(copy);
  print(std::wstring(held ? L"held " : L"not held ") + value + L"\r\n", console_only);
  return held ? 1 : 0;
}

// A copy standing in for another program: the name it was started under, without ".exe".
std::wstring stand_in_name() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring name = self;
  name.erase(0, name.find_last_of(L"\\/") + 1);
  if (const auto dot = name.find_last_of(L'.'); dot != std::wstring::npos) name.resize(dot);
  return _wcsicmp(name.c_str(), L"lumenor_wine_helper") == 0 ? L"" : name;
}

}  // namespace

int tray_icon(const std::wstring& log);
int print_work_area(const std::wstring& file);

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  wchar_t mode_from_environment[64] = L"";
  GetEnvironmentVariableW(L"LUMENOR_HELPER_MODE", mode_from_environment, 64);
  if (argc < 2) {
    // A terminal starts a program alone, so its mode and argument come from the environment;
    // it stays until the terminal is killed.
    wchar_t arg[256] = L"";
    GetEnvironmentVariableW(L"LUMENOR_HELPER_ARG", arg, 256);
    const std::wstring env_mode = mode_from_environment;
    if (env_mode == L"console-echo") return console_echo();
    if (env_mode == L"print-env") print_env(arg, true);
    if (env_mode == L"probe-handle") probe_handle(arg, true);
    if (env_mode == L"print-env" || env_mode == L"probe-handle") Sleep(INFINITE);
  }
  const std::wstring mode = argc < 2 ? L"" : argv[1];
  if (mode == L"console-echo") return console_echo();
  if (mode.rfind(L"--app=", 0) == 0) return open_window({L"Stand-in browser"});
  const std::vector<std::wstring> rest(argv + std::min(argc, 2), argv + argc);
  if (mode == L"window" && !rest.empty()) return open_window(rest);
  if (mode == L"spawn" && !rest.empty()) return spawn(rest, true);
  if (mode == L"detach" && !rest.empty()) return spawn(rest, false);
  if (mode == L"run" && !rest.empty()) return start(rest[0], {rest.begin() + 1, rest.end()}, true);
  if (mode == L"start" && !rest.empty()) return start(rest[0], {rest.begin() + 1, rest.end()}, false);
  if (mode == L"exit" && !rest.empty()) return static_cast<int>(std::wcstol(rest[0].c_str(), nullptr, 10));
  if (mode == L"echo-args" && !rest.empty()) return echo_args(rest);
  if (mode == L"send-keys" && !rest.empty()) return send_keys(rest);
  if (mode == L"hang") Sleep(INFINITE);
  if (mode == L"tray" && !rest.empty()) return tray_icon(rest[0]);
  if (mode == L"work-area" && !rest.empty()) return print_work_area(rest[0]);
  if (mode == L"print-env" && !rest.empty()) return print_env(rest[0]);
  if (mode == L"probe-handle" && !rest.empty()) return probe_handle(rest[0]);
  const std::wstring stand_in = stand_in_name();
  if (stand_in.empty()) return 2;
  if (_wcsicmp(stand_in.c_str(), L"powershell") == 0 || _wcsicmp(stand_in.c_str(), L"netsh") == 0) {
    spawn({L"hang"}, false);
    Sleep(INFINITE);
  }
  std::wstring title = stand_in;
  for (int i = 1; i < argc; ++i)
    if (std::wstring(argv[i]).rfind(L"--", 0) != 0) title += std::wstring(L" ") + argv[i];
  return open_window({title});
}
