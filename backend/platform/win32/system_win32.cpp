/*
 * Gives the program its process-wide Windows services: random bytes, hooks for fatal ends and
 * console interrupts, browser start and lookup, a key check and the logon session's identity. The
 * three fatal hooks all run the action kept in detail::fatal_action() and then pass control on to
 * the handler found before them or to the default end. The handlers are plain callbacks without a
 * context argument, so their state lives in this file's globals.
 */
#include <windows.h>

#include <aclapi.h>
#include <bcrypt.h>
#include <shellapi.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <vector>

#include "platform/fatal_hooks.h"
#include "platform/system.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_handle.h"

namespace lumenor::sys {

std::vector<unsigned char> random_bytes(std::size_t n) {
  std::vector<unsigned char> bytes(n);
  // A null algorithm handle is valid only together with this flag. Any status but 0 throws, so the
  // zero-filled buffer is never returned as random data.
  if (BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
    throw std::runtime_error("BCryptGenRandom failed");
  return bytes;
}

namespace {

std::terminate_handler previous_terminate = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER previous_filter = nullptr;
std::function<void()> interrupt_handler;

// std::abort covers a previous handler that is absent or returns: a terminate handler must not
// return.
void on_terminate() {
  detail::run_fatal_action_once();
  if (previous_terminate) previous_terminate();
  std::abort();
}

void on_abort(int) {
  detail::run_fatal_action_once();
  // With the default action back in place, the raise ends the process instead of entering this
  // handler again.
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
}

LONG WINAPI on_exception(EXCEPTION_POINTERS* info) {
  detail::run_fatal_action_once();
  // Without an earlier filter the search continues, so Windows still handles the crash in its
  // usual way.
  return previous_filter ? previous_filter(info) : EXCEPTION_CONTINUE_SEARCH;
}

// Windows calls this on a thread of its own, so the handler runs beside the main thread. TRUE
// marks the event as handled, which keeps Ctrl+C from ending the process by default.
BOOL WINAPI on_console_event(DWORD) {
  if (interrupt_handler) interrupt_handler();
  return TRUE;
}

}  // namespace

void install_fatal_hooks(std::function<void()> before) {
  // Replaced on every call, while the hooks below are installed only by the first.
  detail::fatal_action() = std::move(before);
  // Once: a second install would find ours as the previous handler and call itself.
  static const bool installed = [] {
    previous_terminate = std::set_terminate(on_terminate);
    std::signal(SIGABRT, on_abort);
    previous_filter = SetUnhandledExceptionFilter(on_exception);
    return true;
  }();
  (void)installed;
}

void on_interrupt(std::function<void()> handler) {
  interrupt_handler = std::move(handler);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void open_browser(const std::string& url) {
  const std::wstring app_args = win32::widen("--app=" + url + " --start-fullscreen");
  // ShellExecuteW reports success as a value above 32; anything else falls through to the default
  // browser.
  if (reinterpret_cast<INT_PTR>(
          ShellExecuteW(nullptr, L"open", L"msedge", app_args.c_str(), nullptr, SW_SHOWNORMAL)) > 32)
    return;
  ShellExecuteW(nullptr, L"open", win32::widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

std::optional<std::string> installed_app_mode_browser() {
  // Installers record their program here, per user or for the machine.
  for (const wchar_t* exe : {L"msedge.exe", L"chrome.exe"}) {
    const std::wstring key = std::wstring(L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + exe;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      wchar_t path[MAX_PATH]{};
      DWORD size = sizeof path;
      // The null value name reads the key's default value. An entry whose file no longer exists is
      // passed over, and the search goes on with the next root, then the next browser.
      if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path, &size) == ERROR_SUCCESS &&
          GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)
        return win32::narrow(path);
    }
  }
  return std::nullopt;
}

bool escape_chord_held() {
  // The high bit means that the key is down at this moment.
  return (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0 && (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0;
}

std::optional<std::string> logon_session_id() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return std::nullopt;
  const win32::Handle token(raw);
  TOKEN_STATISTICS statistics{};
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenStatistics, &statistics, sizeof statistics, &size))
    return std::nullopt;
  const LUID id = statistics.AuthenticationId;
  char text[32];
  // Both halves are padded to eight hex digits, so the text is always 16 long: HighPart 0 and
  // LowPart 0x3e7 give 00000000000003e7.
  std::snprintf(text, sizeof text, "%08lx%08lx", static_cast<unsigned long>(id.HighPart),
                static_cast<unsigned long>(id.LowPart));
  return std::string(text);
}

}  // namespace lumenor::sys
