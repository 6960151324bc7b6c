#include <windows.h>

#include <aclapi.h>
#include <bcrypt.h>
#include <shellapi.h>

#include <csignal>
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
  if (BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
    throw std::runtime_error("BCryptGenRandom failed");
  return bytes;
}

bool owner_only_access(const std::filesystem::path& path) {
  win32::Handle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out())) return false;
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) return false;
  PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  EXPLICIT_ACCESSW access{};
  access.grfAccessPermissions = GENERIC_ALL;
  access.grfAccessMode = SET_ACCESS;
  access.grfInheritance = NO_INHERITANCE;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_USER;
  access.Trustee.ptstrName = static_cast<LPWSTR>(sid);
  PACL acl = nullptr;
  if (SetEntriesInAclW(1, &access, nullptr, &acl) != ERROR_SUCCESS) return false;
  std::wstring name = path.wstring();
  // PROTECTED: the folder's entries (administrators, other accounts' rights) are not inherited.
  const DWORD set = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                          nullptr, nullptr, acl, nullptr);
  LocalFree(acl);
  return set == ERROR_SUCCESS;
}

bool flush_to_disk(const std::filesystem::path& path) {
  const win32::Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file && FlushFileBuffers(file.get()) != FALSE;
}

namespace {

std::terminate_handler previous_terminate = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER previous_filter = nullptr;
std::function<void()> interrupt_handler;

void on_terminate() {
  detail::run_fatal_action_once();
  if (previous_terminate) previous_terminate();
  std::abort();
}

void on_abort(int) {
  detail::run_fatal_action_once();
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
}

LONG WINAPI on_exception(EXCEPTION_POINTERS* info) {
  detail::run_fatal_action_once();
  return previous_filter ? previous_filter(info) : EXCEPTION_CONTINUE_SEARCH;
}

BOOL WINAPI on_console_event(DWORD) {
  if (interrupt_handler) interrupt_handler();
  return TRUE;
}

}  // namespace

void install_fatal_hooks(std::function<void()> before) {
  detail::fatal_action() = std::move(before);
  previous_terminate = std::set_terminate(on_terminate);
  std::signal(SIGABRT, on_abort);
  previous_filter = SetUnhandledExceptionFilter(on_exception);
}

void on_interrupt(std::function<void()> handler) {
  interrupt_handler = std::move(handler);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void open_browser(const std::string& url) {
  const std::wstring app_args = win32::widen("--app=" + url + " --start-fullscreen");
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
      if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path, &size) == ERROR_SUCCESS &&
          GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)
        return win32::narrow(path);
    }
  }
  return std::nullopt;
}

bool escape_chord_held() {
  return (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0 && (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0;
}

}  // namespace lumenor::sys
