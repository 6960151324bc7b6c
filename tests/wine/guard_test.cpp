// The crash-loop guard of the real program, started as the logon shell by a stand-in Winlogon
// (the helper program copied as winlogon.exe, which starts lumenor.exe and waits for it) or by
// a stand-in userinit.exe, which starts it and exits at once, as on Windows.
#include <gtest/gtest.h>

#include <fstream>

#include "app/start_guard.h"
#include "platform/win32/utf16.h"
#include "wine_support.h"

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

namespace lumenor::wine {
namespace {

using namespace std::chrono_literals;

class Guard : public WineTest {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(data_);
    std::filesystem::create_directories(starts_.parent_path());
    // The program's local app data, so that its start notes are the test's to see.
    _wputenv_s(L"LOCALAPPDATA", data_.wstring().c_str());
  }
  void TearDown() override {
    WineTest::TearDown();
    _wputenv_s(L"LOCALAPPDATA", saved_.c_str());
  }

  // Three starts within the last minute that never ended cleanly.
  void note_three_deaths() {
    SystemClock clock;
    std::ofstream out(starts_);
    for (auto ago : {50s, 30s, 10s}) out << (clock.now() - ago).count() << "\n";
  }
  int noted_starts() {
    std::ifstream in(starts_);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += !line.empty();
    return n;
  }
  std::vector<std::string> shell_args() const {
    return {program_.string(), "--platform", "win32", "--no-browser", "--token-file", token_.string()};
  }

  const std::filesystem::path dir_ = std::filesystem::path(helper_path()).parent_path();
  const std::filesystem::path program_ = (dir_ / ".." / ".." / "backend" / "lumenor.exe").lexically_normal();
  const std::filesystem::path data_ = std::filesystem::temp_directory_path() / "lumenor-guard";
  const std::filesystem::path starts_ = data_ / "Lumenor" / "starts";
  const std::filesystem::path token_ = data_ / "token";
  const std::wstring saved_ = _wgetenv(L"LOCALAPPDATA");
};

// Runs argv, waits up to limit for it to end; its exit code, or none when it did not end.
std::optional<DWORD> run(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  const win::Pid pid = [&] {
    win32::Win32Processes processes;
    const SpawnResult r = processes.spawn(argv[0], {argv.begin() + 1, argv.end()}, 0);
    return *r;
  }();
  track(pid);
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return std::nullopt;
  std::optional<DWORD> code;
  if (WaitForSingleObject(process, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0) {
    DWORD c = 0;
    GetExitCodeProcess(process, &c);
    code = c;
  }
  CloseHandle(process);
  return code;
}

TEST_F(Guard, AsTheLogonShellAfterThreeDeathsTheProgramHandsOverToExplorer) {
  const auto winlogon = data_ / "winlogon.exe";
  std::filesystem::copy_file(helper_path(), winlogon);
  note_three_deaths();

  std::vector<std::string> argv{winlogon.string(), "run"};
  const auto shell = shell_args();
  argv.insert(argv.end(), shell.begin(), shell.end());
  EXPECT_EQ(run(argv, 60s), std::optional<DWORD>(0)) << "it ended by itself";
  EXPECT_FALSE(std::filesystem::exists(token_)) << "it never served the UI";
  EXPECT_FALSE(std::filesystem::exists(starts_)) << "the next logon tries the shell again";
}

// The Winlogon Shell value, set for the test and put back after it.
class ShellValue {
 public:
  explicit ShellValue(const std::wstring& value) {
    wchar_t data[1024] = L"";
    DWORD size = sizeof data;
    had_ = RegGetValueW(HKEY_LOCAL_MACHINE, kWinlogon, L"Shell", RRF_RT_REG_SZ, nullptr, data, &size) ==
           ERROR_SUCCESS;
    saved_ = data;
    set(value);
  }
  ~ShellValue() {
    if (had_)
      set(saved_);
    else
      RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kWinlogon, L"Shell");
  }
  ShellValue(const ShellValue&) = delete;
  ShellValue& operator=(const ShellValue&) = delete;

 private:
  static constexpr wchar_t kWinlogon[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
  static void set(const std::wstring& value) {
    EXPECT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kWinlogon, L"Shell", REG_SZ, value.c_str(),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  bool had_ = false;
  std::wstring saved_;
};

std::optional<win::Pid> running(const std::string& image) {
  for (const ProcessEntry& p : win32::Win32Processes().snapshot())
    if (p.image == image) return p.pid;
  return std::nullopt;
}

// Every copy of the program, its watchdog too: an end with no give-back and no clean exit.
void kill_shell() {
  ASSERT_TRUE(running("lumenor.exe"));
  while (const auto pid = running("lumenor.exe")) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, *pid);
    ASSERT_TRUE(process);
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
  }
}

TEST_F(Guard, StartedByUserinitEachStartIsCountedAndAfterThreeDeathsItHandsOverToExplorer) {
  const auto userinit = data_ / "userinit.exe";
  std::filesystem::copy_file(helper_path(), userinit);
  // In another case and quoted, as the Winlogon value may be written.
  std::wstring upper = program_.wstring();
  for (wchar_t& c : upper) c = towupper(c);
  const ShellValue shell(L"\"" + upper + L"\"");

  std::vector<std::string> argv{userinit.string(), "start"};
  const auto args = shell_args();
  argv.insert(argv.end(), args.begin(), args.end());
  for (int start = 1; start <= kDeathsBeforeHandOver; ++start) {
    std::filesystem::remove(token_);
    EXPECT_EQ(run(argv, 10s), std::optional<DWORD>(0)) << "userinit.exe exits at once";
    ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(token_); },
                                 "std::filesystem::exists(token_)", 60s))
        << "start " << start;
    EXPECT_EQ(noted_starts(), start);
    // Dies without a clean exit. Its watchdog goes too: killing only the first copy listed could
    // end the watchdog and leave the shell running on.
    kill_shell();
  }
  std::filesystem::remove(token_);
  EXPECT_EQ(run(argv, 10s), std::optional<DWORD>(0));
  EXPECT_TRUE(test::wait_until([&] { return !running("lumenor.exe") && !std::filesystem::exists(starts_); },
                               "!running(\"lumenor.exe\") && !std::filesystem::exists(starts_)", 60s))
      << "it hands over to Explorer and clears the notes";
  EXPECT_FALSE(std::filesystem::exists(token_)) << "it never served the UI";
  EXPECT_TRUE(running("explorer.exe"));
}

// Top-level windows with exactly this title, now.
std::vector<HWND> windows_titled(const std::wstring& title) {
  struct Find {
    std::wstring title;
    std::vector<HWND> found;
  } find{title, {}};
  EnumWindows(
      [](HWND h, LPARAM p) -> BOOL {
        auto& f = *reinterpret_cast<Find*>(p);
        wchar_t text[256] = L"";
        GetWindowTextW(h, text, 256);
        if (f.title == text) f.found.push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&find));
  return find.found;
}

void end_window_process(HWND h) {
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
    TerminateProcess(process, 0);
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
  }
}

TEST_F(Guard, AtALogonStartTheRunValueAndTheStartupShortcutStartOnceNotAgainAtARestart) {
  const auto userinit = data_ / "userinit.exe";
  std::filesystem::copy_file(helper_path(), userinit);
  const ShellValue shell(program_.wstring());
  // A new logon session: no earlier start in this Wine session has claimed it.
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Lumenor\\LogonSessions");
  const std::wstring run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  const std::wstring command = L"\"" + win32::widen(helper_path()) + L"\" window \"Lumenor startup run\"";
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, run_key.c_str(), L"LumenorTest", REG_SZ, command.c_str(),
                            static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  // The user's Startup folder as the system knows it, which is where the shell looks.
  PWSTR known = nullptr;
  ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_Startup, KF_FLAG_CREATE, nullptr, &known), S_OK);
  const std::filesystem::path startup(known);
  CoTaskMemFree(known);
  std::filesystem::create_directories(startup);
  const auto link = startup / "Lumenor test helper.lnk";
  const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  make_link(link.string(), helper_path(), "window \"Lumenor startup shortcut\"");
  if (com) CoUninitialize();

  std::vector<std::string> argv{userinit.string(), "start"};
  const auto args = shell_args();
  argv.insert(argv.end(), args.begin(), args.end());
  auto logon_start = [&] {
    std::filesystem::remove(token_);
    EXPECT_EQ(run(argv, 10s), std::optional<DWORD>(0)) << "userinit.exe exits at once";
    return test::wait_until([&] { return std::filesystem::exists(token_); }, "the token file", 60s);
  };
  const auto both_once = [] {
    return windows_titled(L"Lumenor startup run").size() == 1 &&
           windows_titled(L"Lumenor startup shortcut").size() == 1;
  };
  EXPECT_TRUE(logon_start()) << "the logon start serves the UI";
  EXPECT_TRUE(test::wait_until(both_once, "the Run value's and the Startup shortcut's windows", 30s));
  kill_shell();
  EXPECT_TRUE(logon_start()) << "the restart serves the UI";
  // Nothing to wait for: it must not happen within the time the first start took.
  EXPECT_FALSE(test::wait_until(
      [] {
        return windows_titled(L"Lumenor startup run").size() > 1 ||
               windows_titled(L"Lumenor startup shortcut").size() > 1;
      },
      "a second start (none should come)", 5s))
      << "started again at a restart within the logon session";
  EXPECT_TRUE(both_once());
  kill_shell();

  for (const wchar_t* title : {L"Lumenor startup run", L"Lumenor startup shortcut"})
    for (HWND h : windows_titled(title)) end_window_process(h);
  RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key.c_str(), L"LumenorTest");
  std::filesystem::remove(link);
}

TEST_F(Guard, StartedByAnythingElseTheProgramIgnoresTheNotes) {
  note_three_deaths();
  EXPECT_EQ(run(shell_args(), 0ms), std::nullopt);
  ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(token_); },
                               "std::filesystem::exists(token_)", 60s))
      << "it serves the UI";
  EXPECT_EQ(noted_starts(), 3) << "no start noted, none cleared";
}

}  // namespace
}  // namespace lumenor::wine
