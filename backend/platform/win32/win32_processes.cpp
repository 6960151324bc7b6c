#include "platform/win32/win32_processes.h"

#include "platform/command_line.h"
#include "platform/win32/utf16.h"

// After the project headers: its macros share the names of the values in win32_values.h.
#include <windows.h>

#include <tlhelp32.h>

namespace lumenor::win32 {

std::string error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer ? buffer : L"", n);
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  return narrow(text) + " (os error " + std::to_string(code) + ")";
}

namespace {

// Starts the process; on success the caller owns the handles in info.
std::variant<PROCESS_INFORMATION, std::string> create(const std::string& exe,
                                                      const std::vector<std::string>& args,
                                                      std::uint32_t flags) {
  std::wstring command_line = widen(windows_command_line(exe, args));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                      &startup, &info))
    return error_text(GetLastError());
  return info;
}

}  // namespace

std::vector<ProcessEntry> Win32Processes::snapshot() {
  std::vector<ProcessEntry> out;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return out;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL ok = Process32FirstW(snap, &entry); ok; ok = Process32NextW(snap, &entry))
    out.push_back({entry.th32ProcessID, entry.th32ParentProcessID, narrow(entry.szExeFile)});
  CloseHandle(snap);
  return out;
}

SpawnResult Win32Processes::spawn(const std::string& exe, const std::vector<std::string>& args,
                                  std::uint32_t flags) {
  auto started = create(exe, args, flags);
  if (auto* error = std::get_if<std::string>(&started)) return *error;
  const auto& info = std::get<PROCESS_INFORMATION>(started);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return static_cast<win::Pid>(info.dwProcessId);
}

RunResult Win32Processes::run(const std::string& exe, const std::vector<std::string>& args,
                              std::uint32_t flags) {
  auto started = create(exe, args, flags);
  if (auto* error = std::get_if<std::string>(&started)) return *error;
  const auto& info = std::get<PROCESS_INFORMATION>(started);
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  const BOOL ok = GetExitCodeProcess(info.hProcess, &code);
  const DWORD error = GetLastError();
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  if (!ok) return error_text(error);
  return static_cast<int>(code);
}

win::Pid Win32Processes::own_pid() { return GetCurrentProcessId(); }

}  // namespace lumenor::win32
