#include "platform/win32/win32_processes.h"

#include <algorithm>
#include <thread>

#include "platform/command_line.h"
#include "platform/win32/utf16.h"

#include <windows.h>

#include <shellapi.h>
#include <tlhelp32.h>

#include "platform/win32/attribute_list.h"
#include "platform/win32/win32_handle.h"

namespace lumenor::win32 {

// When the system has no text for the code, the buffer stays null and n is 0, so only the part
// with the number is returned.
std::string error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer ? buffer : L"", n);
  if (buffer) LocalFree(buffer);
  // System messages usually end in a line break, which would separate the text from the number
  // added after it.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  return narrow(text) + " (os error " + std::to_string(code) + ")";
}

Error last_error() {
  // Read before anything else, since the calls inside error_text can replace the thread's last
  // error.
  const DWORD code = GetLastError();
  return {error_text(code), static_cast<long>(code)};
}

std::string hresult_text(long hr) { return std::to_string(static_cast<std::int32_t>(hr)); }

namespace {

// A started process's handles.
struct Started {
  Handle process;
  Handle thread;
  DWORD pid;
};

// Starts the process. With standard handles given, the child inherits those (and any other
// inheritable handle).
Expected<Started> create(const std::string& exe, const std::vector<std::string>& args, std::uint32_t flags,
                         const STARTUPINFOW* handles = nullptr) {
  // CreateProcessW may write into the command line, so it needs a mutable buffer rather than a
  // constant string.
  std::wstring command_line = widen(windows_command_line(exe, args));
  STARTUPINFOW startup{};
  if (handles) startup = *handles;
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, handles ? TRUE : FALSE, flags, nullptr,
                      nullptr, &startup, &info))
    return last_error();
  return Started{Handle(info.hProcess), Handle(info.hThread), info.dwProcessId};
}

}  // namespace

// The result is also empty when the snapshot cannot be taken; callers get no error for that.
std::vector<ProcessEntry> Win32Processes::snapshot() {
  std::vector<ProcessEntry> out;
  const Handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap) return out;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the structure's size is filled in first.
  entry.dwSize = sizeof(entry);
  for (BOOL ok = Process32FirstW(snap.get(), &entry); ok; ok = Process32NextW(snap.get(), &entry))
    out.push_back({entry.th32ProcessID, entry.th32ParentProcessID, narrow(entry.szExeFile)});
  return out;
}

SpawnResult Win32Processes::spawn(const std::string& exe, const std::vector<std::string>& args,
                                  std::uint32_t flags) {
  auto started = create(exe, args, flags);
  if (!started) return started.error();
  // Both handles close on return, which does not end the process: it runs on by itself.
  return static_cast<win::Pid>(started->pid);
}

RunResult Win32Processes::run(const std::string& exe, const std::vector<std::string>& args,
                              std::uint32_t flags) {
  auto started = create(exe, args, flags);
  if (!started) return started.error();
  const HANDLE process = started->process.get();
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) return last_error();
  // Codes above the int range come out negative: 0xC0000005 becomes -1073741819.
  return static_cast<int>(code);
}

// Collects standard output only: standard input and standard error go to the null device. The
// time-out covers both the program's exit and the end of its output, and on a time-out the output
// read so far is dropped.
CaptureResult Win32Processes::capture(const std::string& exe, const std::vector<std::string>& args,
                                      std::uint32_t flags, std::chrono::milliseconds timeout) {
  // Only the two handles the child needs are inheritable, and the handle list below hands it
  // exactly those, so no handle of the shell (a socket, another capture's pipe) reaches it.
  Handle read_end, write_end;
  if (!CreatePipe(read_end.out(), write_end.out(), nullptr, 0)) return last_error();
  SetHandleInformation(write_end.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const Handle null_device(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                       nullptr));
  if (!null_device) return last_error();

  // The attribute list refers to this array, so the array is declared first and outlives it.
  HANDLE inherited[] = {null_device.get(), write_end.get()};
  const AttributeList list(PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited);
  if (!list.ok()) return last_error();

  // Everything the program starts joins its job, and closing the job ends them all: a hung
  // query cannot outlive its time-out, nor leave children behind.
  const Handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return last_error();
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
    return last_error();

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_device.get();
  startup.StartupInfo.hStdOutput = write_end.get();
  startup.StartupInfo.hStdError = null_device.get();
  startup.lpAttributeList = list.get();
  std::wstring command_line = widen(windows_command_line(exe, args));
  PROCESS_INFORMATION info{};
  // Started suspended so that it is in the job before it runs any code; otherwise it could start a
  // child outside the job.
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                      flags | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                      &startup.StartupInfo, &info))
    return last_error();
  const Handle process(info.hProcess), thread(info.hThread);
  if (!AssignProcessToJobObject(job.get(), process.get())) {
    const DWORD error = GetLastError();
    // The process is not in the job, so closing the job would leave it behind, suspended for good.
    TerminateProcess(process.get(), 1);
    return Error{error_text(error), static_cast<long>(error)};
  }
  ResumeThread(thread.get());
  // Only the child may hold the write end now, so the reads end when it and its children do.
  write_end.reset();

  // Signals the end of the output. The event can be waited for with a limit, which joining the
  // thread cannot.
  const Handle read_all(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!read_all) {
    const DWORD error = GetLastError();
    TerminateJobObject(job.get(), 1);
    return Error{error_text(error), static_cast<long>(error)};
  }
  Captured out;
  // Drains the pipe while the program runs: once the pipe is full, the program's writes would
  // block and it might never exit. Until the join, only this thread touches out.
  std::thread reader([&] {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(read_end.get(), buffer, sizeof buffer, &n, nullptr) && n > 0)
      out.output.append(buffer, n);
    SetEvent(read_all.get());
  });
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Both waits share one deadline: with a time-out of 500 ms and an exit after 200, about 300 ms
  // remain for the output. The floor of 0 matters, since a negative count would turn into a huge
  // DWORD.
  auto left = [&] {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(ms.count(), 0));
  };
  bool timed_out = WaitForSingleObject(process.get(), left()) == WAIT_TIMEOUT;
  // A child of the program may still hold the pipe open.
  if (!timed_out) timed_out = WaitForSingleObject(read_all.get(), left()) == WAIT_TIMEOUT;
  // Ending the job's processes closes their write ends, so the reader's blocked read returns and
  // the join can finish.
  if (timed_out) TerminateJobObject(job.get(), 1);
  reader.join();
  if (timed_out) return capture_timed_out(timeout);
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  out.exit_code = static_cast<int>(code);
  return out;
}

Status Win32Processes::open_document(const std::string& target) {
  const std::wstring wide = widen(target);
  // Values up to 32 are errors (SE_ERR_*); the thread's last error says more.
  const auto done = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (done <= 32) return last_error();
  return {};
}

// Returns false at once when the process cannot be opened, for instance because it is already
// gone.
bool Win32Processes::wait_for_exit(win::Pid pid) {
  const Handle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
  if (!process) return false;
  return WaitForSingleObject(process.get(), INFINITE) == WAIT_OBJECT_0;
}

std::optional<std::uint64_t> Win32Processes::start_time(win::Pid pid) {
  const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid));
  // A process that has ended stays known while a handle to it is open.
  if (!process || WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT) return std::nullopt;
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) return std::nullopt;
  return (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

win::Pid Win32Processes::own_pid() { return GetCurrentProcessId(); }

std::optional<std::string> Win32Processes::own_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // A path that does not fit is cut and n equals the buffer size, so only a smaller n is a
    // complete path. The buffer doubles from 260 up to 33280 before the search gives up.
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::nullopt;
    if (n < path.size()) return narrow(std::wstring_view(path.data(), n));
    if (path.size() >= 32768) return std::nullopt;  // longer than any path can be
    path.resize(path.size() * 2);
  }
}

std::optional<std::string> Win32Processes::image_path(win::Pid pid) {
  const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return std::nullopt;
  std::wstring path(32768, L'\0');
  DWORD n = static_cast<DWORD>(path.size());
  if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &n)) return std::nullopt;
  return narrow(std::wstring_view(path.data(), n));
}

}  // namespace lumenor::win32
