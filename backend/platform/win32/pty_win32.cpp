// ConPTY: two anonymous pipes, a pseudo console between them, the program started with the
// console in its attribute list. The console functions are looked up at run time, so a
// Windows without them gets an error instead of a program that does not load.
#ifndef NTDDI_VERSION
#define NTDDI_VERSION 0x0A000006
#endif
#include <algorithm>
#include <cwctype>
#include <mutex>

#include "platform/command_line.h"
#include "platform/pty_api.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_processes.h"

#include <windows.h>

#include "platform/win32/attribute_list.h"
#include "platform/win32/win32_handle.h"

#ifndef PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE
#define PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE 0x00020016
#endif

namespace lumenor {

namespace {

using win32::AttributeList;
using win32::Handle;
using win32::hresult_text;
using win32::last_error;
using win32::widen;

using PseudoConsoleHandle = void*;
using CreateFn = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, PseudoConsoleHandle*);
using ResizeFn = HRESULT(WINAPI*)(PseudoConsoleHandle, COORD);
using CloseFn = void(WINAPI*)(PseudoConsoleHandle);

// PSEUDOCONSOLE_RESIZE_QUIRK | PSEUDOCONSOLE_WIN32_INPUT_MODE
constexpr DWORD console_flags = 6;

// The three entry points are usable only as a set, so one missing function makes the whole feature
// absent.
struct ConsoleFunctions {
  CreateFn create = nullptr;
  ResizeFn resize = nullptr;
  CloseFn close = nullptr;
  bool present() const { return create && resize && close; }
};

// Looked up once, on first use; the static's initialisation is thread-safe. kernel32 is already
// loaded in the process, so no library reference is taken or given back.
const ConsoleFunctions& console_functions() {
  static const ConsoleFunctions f = [] {
    ConsoleFunctions out;
    if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
      out.create =
          reinterpret_cast<CreateFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "CreatePseudoConsole")));
      out.resize =
          reinterpret_cast<ResizeFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "ResizePseudoConsole")));
      out.close =
          reinterpret_cast<CloseFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "ClosePseudoConsole")));
    }
    return out;
  }();
  return f;
}

// A second handle to the same pipe end, which stays open independently of the first. The caller
// moves it out of the returned pointer.
Made<Handle> duplicate(HANDLE h) {
  Handle copy;
  if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), copy.out(), 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return last_error();
  return std::make_unique<Handle>(std::move(copy));
}

class PipeReader final : public PtyReader {
 public:
  explicit PipeReader(Handle h) : h_(std::move(h)) {}
  // Blocks until there is output. A broken pipe means that every write end is closed, which is the
  // normal end of output and reads as 0; other failures give -1.
  std::ptrdiff_t read(char* buffer, std::size_t size) override {
    DWORD n = 0;
    if (!ReadFile(h_.get(), buffer, static_cast<DWORD>(size), &n, nullptr))
      return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    return static_cast<std::ptrdiff_t>(n);
  }

 private:
  Handle h_;
};

class PipeWriter final : public PtyWriter {
 public:
  explicit PipeWriter(Handle h) : h_(std::move(h)) {}
  Status write(std::string_view bytes) override {
    // One WriteFile may take fewer bytes than asked, so the view is advanced by what was written
    // until nothing is left. An empty input succeeds without a call.
    while (!bytes.empty()) {
      DWORD n = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      if (!WriteFile(h_.get(), bytes.data(), chunk, &n, nullptr)) return last_error();
      bytes.remove_prefix(n);
    }
    return {};
  }
  void flush() override { FlushFileBuffers(h_.get()); }

 private:
  Handle h_;
};

// "NAME=value\0...\0\0" in UTF-16, sorted by name without case as Windows keeps it.
std::wstring environment_block(const Environment& env) {
  // Built by hand because CreateProcessW wants one contiguous block: "A=1" and "B=2" become
  // "A=1\0B=2\0\0".
  std::vector<std::wstring> entries;
  for (const EnvVar& v : env) entries.push_back(widen(v.name + "=" + v.value));
  auto upper = [](std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(std::towupper(c));
    return s;
  };
  // Names are compared without their values, since '=' sorts after the digits: whole entries would
  // put "AB1=x" before "AB=x". The search starts at 1 so that "=C:=C:\dir" keeps "=C:" as its
  // name. Being stable, the sort leaves names that differ only in case in their given order.
  std::stable_sort(entries.begin(), entries.end(), [&](const std::wstring& a, const std::wstring& b) {
    return upper(a.substr(0, a.find(L'=', 1))) < upper(b.substr(0, b.find(L'=', 1)));
  });
  std::wstring block;
  for (const std::wstring& e : entries) block += e + L'\0';
  // For an empty environment this is the block's one explicit terminator, and the string's own
  // terminator supplies the second.
  return block + L'\0';
}

class Win32Console final : public PseudoConsole {
 public:
  Win32Console(PseudoConsoleHandle console, Handle input, Handle output)
      : console_(console), input_(std::move(input)), output_(std::move(output)) {}

  ~Win32Console() override {
    // Waits for a close under way in the callback, so the console is closed exactly once.
    if (wait_) UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);
    close_console();
    input_.reset();
    output_.reset();
  }

  Status spawn(const PtyLaunch& launch) override {
    const AttributeList list(PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, console_, sizeof(console_));
    if (!list.ok()) return last_error();
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.lpAttributeList = list.get();
    std::wstring command_line = widen(windows_command_line(launch.program, launch.args));
    std::wstring env = environment_block(launch.environment);
    const std::wstring cwd = widen(launch.cwd);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE,
                        EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, env.data(), cwd.c_str(),
                        &startup.StartupInfo, &info))
      return last_error();
    const Handle thread(info.hThread);
    process_ = Handle(info.hProcess);
    // The console keeps its output open after its last program ends, so the reader would never
    // see the end: when the program ends, a pool thread closes the console, which lets the
    // output drain to its end. Never on the reader's thread: the close waits for that drain.
    if (!RegisterWaitForSingleObject(&wait_, process_.get(), &Win32Console::program_ended, this, INFINITE,
                                     WT_EXECUTEONLYONCE)) {
      const Error failed = last_error();
      TerminateProcess(process_.get(), 1);
      wait_ = nullptr;
      return failed;
    }
    return {};
  }

  Made<PtyReader> clone_reader() override {
    auto copy = duplicate(output_.get());
    if (!copy) return copy.error();
    return std::make_unique<PipeReader>(std::move(**copy));
  }

  Made<PtyWriter> take_writer() override {
    // Despite the method's name, input_ stays here, so dropping the writer does not by itself
    // close the console's input.
    auto copy = duplicate(input_.get());
    if (!copy) return copy.error();
    return std::make_unique<PipeWriter>(std::move(**copy));
  }

  Status resize(std::uint16_t cols, std::uint16_t rows) override {
    const COORD size{static_cast<SHORT>(cols), static_cast<SHORT>(rows)};
    // Under the lock only so the handle outlives the call: a close waits for it.
    std::lock_guard lock(handle_mutex_);
    if (closed_) return Error{"the program in the console has ended"};
    const HRESULT hr = console_functions().resize(console_, size);
    if (FAILED(hr))
      return Error{"failed to resize console to " + std::to_string(cols) + "x" + std::to_string(rows) +
                       ": HRESULT: " + hresult_text(hr),
                   static_cast<long>(hr)};
    return {};
  }

  void kill() override {
    // Does nothing until spawn() has succeeded. The process ends at once with exit code 1, without
    // a chance to tidy up.
    if (process_.get()) TerminateProcess(process_.get(), 1);
  }

 private:
  static void CALLBACK program_ended(void* self, BOOLEAN) {
    static_cast<Win32Console*>(self)->close_console();
  }

  void close_console() {
    {
      std::lock_guard lock(handle_mutex_);
      if (closed_) return;
      closed_ = true;
    }
    console_functions().close(console_);  // may wait for the output to drain: outside the lock
  }

  PseudoConsoleHandle console_;
  std::mutex handle_mutex_;
  bool closed_ = false;
  HANDLE wait_ = nullptr;
  Handle input_;   // the shell writes here; the console reads the other end
  Handle output_;  // the shell reads here; the console writes the other end
  Handle process_;
};

// Entry point of the seam: open() makes the console and its pipes, and the console it returns then
// starts the program.
class Win32Pty final : public PtyApi {
 public:
  Made<PseudoConsole> open(std::uint16_t cols, std::uint16_t rows) override {
    const ConsoleFunctions& f = console_functions();
    if (!f.present()) return Error{"pseudo consoles need Windows 10 version 1809 or later"};
    // Named by who uses them: the console reads console_input and writes console_output, the shell
    // keeps the opposite ends. CreatePipe gives the read end first, hence the swapped order in the
    // second call.
    Handle console_input, input, output, console_output;
    if (!CreatePipe(console_input.out(), input.out(), nullptr, 0)) return last_error();
    if (!CreatePipe(output.out(), console_output.out(), nullptr, 0)) return last_error();
    PseudoConsoleHandle console = nullptr;
    const COORD size{static_cast<SHORT>(cols), static_cast<SHORT>(rows)};
    const HRESULT hr = f.create(size, console_input.get(), console_output.get(), console_flags, &console);
    if (FAILED(hr))
      return Error{"failed to create psuedo console: HRESULT " + hresult_text(hr), static_cast<long>(hr)};
    // The console holds its own ends now.
    console_input.reset();
    // If the shell kept this write end, its reader would never see the pipe break and would wait
    // forever after the console closed.
    console_output.reset();
    return std::make_unique<Win32Console>(console, std::move(input), std::move(output));
  }

  Environment environment() override { return ProcessEnvironment().all(); }

  bool is_program(const std::string& path) override {
    // One query covers both tests, as a missing path has no attributes. A file passes whatever its
    // extension.
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  PathRules rules() override { return PathRules::windows; }
};

}  // namespace

std::unique_ptr<PtyApi> make_system_pty() { return std::make_unique<Win32Pty>(); }

}  // namespace lumenor
