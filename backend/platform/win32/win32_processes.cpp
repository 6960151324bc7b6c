#include "platform/win32/win32_processes.h"

#include <algorithm>
#include <thread>

#include "platform/command_line.h"
#include "platform/win32/utf16.h"

// After the project headers: its macros share the names of the values in win32_values.h.
#include <windows.h>

#include <tlhelp32.h>

#include "platform/win32/attribute_list.h"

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

// Starts the process; on success the caller owns the handles in info. With standard handles
// given, the child inherits those (and any other inheritable handle).
std::variant<PROCESS_INFORMATION, std::string> create(const std::string& exe,
                                                      const std::vector<std::string>& args,
                                                      std::uint32_t flags,
                                                      const STARTUPINFOW* handles = nullptr) {
  std::wstring command_line = widen(windows_command_line(exe, args));
  STARTUPINFOW startup{};
  if (handles) startup = *handles;
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, handles ? TRUE : FALSE, flags, nullptr,
                      nullptr, &startup, &info))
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

namespace {

struct HandleCloser {
  HANDLE h;
  ~HandleCloser() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

}  // namespace

CaptureResult Win32Processes::capture(const std::string& exe, const std::vector<std::string>& args,
                                      std::uint32_t flags, std::chrono::milliseconds timeout) {
  // Only the two handles the child needs are inheritable, and the handle list below hands it
  // exactly those, so no handle of the shell (a socket, another capture's pipe) reaches it.
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, nullptr, 0)) return error_text(GetLastError());
  HandleCloser read_closer{read_end}, write_closer{write_end};
  SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE null_device = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, 0, nullptr);
  if (null_device == INVALID_HANDLE_VALUE) return error_text(GetLastError());
  HandleCloser null_closer{null_device};

  HANDLE inherited[] = {null_device, write_end};
  const AttributeList list(PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited);
  if (!list.ok()) return error_text(GetLastError());

  // Everything the program starts joins its job, and closing the job ends them all: a hung
  // query cannot outlive its time-out, nor leave children behind.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) return error_text(GetLastError());
  HandleCloser job_closer{job};
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
    return error_text(GetLastError());

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_device;
  startup.StartupInfo.hStdOutput = write_end;
  startup.StartupInfo.hStdError = null_device;
  startup.lpAttributeList = list.get();
  std::wstring command_line = widen(windows_command_line(exe, args));
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                      flags | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                      &startup.StartupInfo, &info))
    return error_text(GetLastError());
  HandleCloser process_closer{info.hProcess}, thread_closer{info.hThread};
  if (!AssignProcessToJobObject(job, info.hProcess)) {
    const DWORD error = GetLastError();
    TerminateProcess(info.hProcess, 1);
    return error_text(error);
  }
  ResumeThread(info.hThread);
  // Only the child may hold the write end now, so the reads end when it and its children do.
  CloseHandle(write_end);
  write_closer.h = nullptr;

  HANDLE read_all = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!read_all) {
    TerminateJobObject(job, 1);
    return error_text(GetLastError());
  }
  HandleCloser event_closer{read_all};
  Captured out;
  std::thread reader([&] {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0) out.output.append(buffer, n);
    SetEvent(read_all);
  });
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto left = [&] {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(ms.count(), 0));
  };
  bool timed_out = WaitForSingleObject(info.hProcess, left()) == WAIT_TIMEOUT;
  // A child of the program may still hold the pipe open.
  if (!timed_out) timed_out = WaitForSingleObject(read_all, left()) == WAIT_TIMEOUT;
  if (timed_out) TerminateJobObject(job, 1);
  reader.join();
  if (timed_out) return capture_timed_out(timeout);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  out.exit_code = static_cast<int>(code);
  return out;
}

bool Win32Processes::wait_for_exit(win::Pid pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!process) return false;
  const bool ended = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

win::Pid Win32Processes::own_pid() { return GetCurrentProcessId(); }

std::optional<std::string> Win32Processes::own_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::nullopt;
    if (n < path.size()) return narrow(std::wstring_view(path.data(), n));
    if (path.size() >= 32768) return std::nullopt;  // longer than any path can be
    path.resize(path.size() * 2);
  }
}

}  // namespace lumenor::win32
