// The real program ended without its shut-down: its watchdog, or its next start, gives every
// window it hosted back. Copies of the helper stand in for the editor, a chat client, a
// desktop application and a custom page's program; the shell is driven over its bridge.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/win32/utf16.h"
#include "state/rescue_journal.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/ws_client.h"
#include "window_manager/primitives.h"
#include "wine_support.h"

#include <windows.h>
#include <winsock2.h>

namespace lumenor::wine {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A loopback port nothing listens on now: Wine sessions of other runs on the machine start
// shells too.
std::uint16_t free_port() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof a;
  const bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                  getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) == 0;
  closesocket(s);
  if (!ok) throw std::runtime_error("no free loopback port");
  return ntohs(a.sin_port);
}

class Rescue : public WineTest {
 protected:
  void SetUp() override {
    fs::remove_all(home_);
    // As on a new PC: no data folder until the shell makes one.
    fs::create_directories(editor_.parent_path());
    for (const fs::path& to : {editor_, chat_, notes_, viewer_, hung_}) fs::copy_file(helper_path(), to);
    // The shell's data folder and the editor's install root, so that both are the test's.
    _wputenv_s(L"USERPROFILE", home_.wstring().c_str());
    _wputenv_s(L"LOCALAPPDATA", (home_ / "local").wstring().c_str());
  }
  void TearDown() override {
    for (const ProcessEntry& p : w.processes.snapshot())
      for (const fs::path& copy : {editor_, chat_, notes_, viewer_, hung_})
        if (_wcsicmp(copy.filename().c_str(), win32::widen(p.image).c_str()) == 0) track(p.pid);
    for (win::Hwnd h : w.windows.enum_windows())
      if (w.windows.window_text(h) == "Stand-in browser") track(w.windows.window_thread_process(h).process);
    WineTest::TearDown();
    _wputenv_s(L"LUMENOR_BROWSER", L"");
    _wputenv_s(L"PATH", saved_path_.c_str());
    _wputenv_s(L"USERPROFILE", saved_profile_.c_str());
    _wputenv_s(L"LOCALAPPDATA", saved_local_.c_str());
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  // Where the UI goes: nowhere, a browser's app window (the stand-in's, as the main window:
  // there is no WebView2), or the system browser (no app-mode browser is installed).
  enum class Ui { none, browser_window, system_browser };
  // Starts the program; returns once it serves the UI. Port 0: the fixture's own.
  win::Pid start_shell(std::uint16_t port = 0, Ui ui = Ui::none) {
    if (port == 0) port = kPort;
    const fs::path token = token_file(port);
    fs::remove(token);
    std::vector<std::string> args{"--platform",         "win32",        "--port",
                                  std::to_string(port), "--token-file", token.string()};
    if (ui == Ui::none) args.push_back("--no-browser");
    _wputenv_s(L"LUMENOR_BROWSER", ui == Ui::browser_window ? win32::widen(helper_path()).c_str() : L"");
    const SpawnResult r = w.processes.spawn(program_.string(), args, 0);
    const win::Pid pid = *r;
    track(pid);
    EXPECT_TRUE(test::wait_until([&] { return fs::exists(token); }, "the shell serves the UI", 60s, 50ms));
    return pid;
  }
  // In a folder that does not exist yet.
  fs::path token_file(std::uint16_t port) const { return home_ / "tokens" / std::to_string(port); }
  std::string token(std::uint16_t port = 0) {
    if (port == 0) port = kPort;
    std::ifstream in(token_file(port));
    std::string line;
    std::getline(in, line);
    return line;
  }
  Json call(test::WsClient& client, const std::string& cmd, const Json& args = Json::object()) {
    const Json answer = client.call(++id_, cmd, args);
    EXPECT_TRUE(answer.contains("ok")) << cmd << ": " << answer.dump();
    return answer.value("ok", Json());
  }
  // One window of each kind, all on workspace 0, then workspace 1 is shown: the editor and the
  // chat window are parked, the desktop application hidden, the custom page's window left.
  void host_one_of_each() {
    test::WsClient client(kPort, token());
    // What the next start does with the windows given back is not this test's: it takes none.
    call(client, "set_resume_mode", {{"mode", "off"}});
    call(client, "ide_new", {{"folder", nullptr}});
    call(client, "im_set_paths", {{"paths", {{"qq", chat_.string()}}}});
    call(client, "im_launch", {{"kind", "qq"}});
    call(client, "launch_app", {{"target", notes_.string()}, {"args", ""}});
    call(client, "add_custom_page", {{"name", "Viewer"}, {"exe", viewer_.string()}, {"args", ""}});
    call(client, "launch_custom_page", {{"id", 5}});
    call(client, "workspace_create", {{"name", nullptr}});
    call(client, "workspace_switch", {{"id", 1}});
    for (const char* title : {"Code", "QQ", "Notes", "Viewer"}) {
      const auto h = find_window(title);
      ASSERT_TRUE(h) << title;
      hosted_[title] = *h;
    }
    for (const char* title : {"Code", "QQ"}) {
      ASSERT_TRUE(eventually([&] { return window_rect(hosted_[title]).left <= -30000; })) << title;
      ASSERT_EQ(style(hosted_[title]) & WS_CAPTION, 0u) << title;
    }
    ASSERT_TRUE(eventually([&] { return !IsWindowVisible(reinterpret_cast<HWND>(hosted_["Notes"])); }));
    ASSERT_FALSE(journals().empty());
  }
  // Within 2 s every hosted window is visible, framed as before, and on the screen.
  void expect_given_back() {
    const Rect screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    for (const auto& [title, h] : hosted_) {
      const HWND hwnd = reinterpret_cast<HWND>(h);
      EXPECT_TRUE(eventually([&] {
        const Rect r = window_rect(h);
        return IsWindowVisible(hwnd) && (style(h) & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW &&
               (ex_style(h) & WS_EX_TOOLWINDOW) == 0 && r.left < screen.right && r.right > screen.left &&
               r.top < screen.bottom && r.bottom > screen.top;
      })) << title;
    }
  }
  bool explorer_running() {
    for (const ProcessEntry& p : w.processes.snapshot())
      if (_wcsicmp(win32::widen(p.image).c_str(), L"explorer.exe") == 0) return true;
    return false;
  }
  static void terminate(win::Pid pid) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(process, nullptr);
    TerminateProcess(process, 9);
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
  }
  // The watchdog: this program started again by the shell.
  std::optional<win::Pid> watchdog_of(win::Pid shell) {
    std::optional<win::Pid> found;
    EXPECT_TRUE(eventually([&] {
      for (const ProcessEntry& p : w.processes.snapshot())
        if (p.parent == shell && _wcsicmp(win32::widen(p.image).c_str(), L"lumenor.exe") == 0) found = p.pid;
      return found.has_value();
    }));
    if (found) track(*found);
    return found;
  }
  // The class names of the process's top-level windows.
  static std::vector<std::string> top_level_windows_of(win::Pid pid) {
    struct Search {
      DWORD pid;
      std::vector<std::string> classes;
    } search{pid, {}};
    EnumWindows(
        [](HWND h, LPARAM param) -> BOOL {
          auto& s = *reinterpret_cast<Search*>(param);
          DWORD owner = 0;
          GetWindowThreadProcessId(h, &owner);
          char name[256] = "";
          if (owner == s.pid && GetClassNameA(h, name, sizeof name) > 0) s.classes.push_back(name);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.classes;
  }
  const std::uint16_t kPort = free_port();
  const fs::path dir_ = fs::path(helper_path()).parent_path();
  const fs::path program_ = (dir_ / ".." / ".." / "backend" / "lumenor.exe").lexically_normal();
  const fs::path home_ = fs::temp_directory_path() / "lumenor-rescue";
  const fs::path editor_ = home_ / "local" / "Programs" / "Microsoft VS Code" / "Code.exe";
  const fs::path chat_ = home_ / "QQ.exe";
  const fs::path notes_ = home_ / "Notes.exe";
  const fs::path viewer_ = home_ / "Viewer.exe";
  const fs::path hung_ = home_ / "Hung.exe";
  // The shells' records, one each.
  std::vector<fs::path> journals() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(home_ / ".lumenor", ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.rfind("rescue-", 0) == 0 && name.size() > 12 && name.substr(name.size() - 5) == ".json")
        out.push_back(it->path());
    }
    return out;
  }
  static std::string names(const std::vector<fs::path>& files) {
    std::string out;
    for (const fs::path& f : files) out += f.filename().string() + " " + test::read_text(f);
    return out;
  }
  static bool hidden(win::Hwnd h) { return !IsWindowVisible(reinterpret_cast<HWND>(h)); }
  static bool given_back(win::Hwnd h) {
    return !hidden(h) && (style(h) & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW &&
           (ex_style(h) & WS_EX_TOOLWINDOW) == 0;
  }
  const std::wstring saved_profile_ = _wgetenv(L"USERPROFILE");
  const std::wstring saved_path_ = _wgetenv(L"PATH");
  const std::wstring saved_local_ = _wgetenv(L"LOCALAPPDATA");
  std::map<std::string, win::Hwnd> hosted_;
  std::int64_t id_ = 0;
};

TEST_F(Rescue, TheWatchdogGivesEveryWindowBackWhenTheShellIsKilled) {
  const win::Pid shell = start_shell();
  const auto watchdog = watchdog_of(shell);
  ASSERT_TRUE(watchdog);
  host_one_of_each();
  // A window that takes no messages would stall every program that broadcasts a message.
  EXPECT_EQ(top_level_windows_of(*watchdog), std::vector<std::string>{}) << "the watchdog creates no window";
  ASSERT_FALSE(explorer_running()) << "the shell ended Explorer at its start";
  terminate(shell);
  expect_given_back();
  EXPECT_TRUE(eventually([&] { return explorer_running(); })) << "the watchdog started Explorer";
  EXPECT_TRUE(eventually([&] { return journals().empty(); }));
}

// A custom page whose program hangs once it is in front: while the page is shown, left, shown
// and left again, the shell's main window (the UI's thread) and workspace_current each answer
// within 100 ms, since every call that could wait for the hung window runs on the window
// thread; quit_app then ends within 5 s and gives back the window that answers.
TEST_F(Rescue, AHungProgramInFrontHoldsUpNeitherTheUiThreadNorTheBridgeNorTheQuit) {
  const win::Pid shell = start_shell();
  HWND main = nullptr;
  ASSERT_TRUE(eventually([&] {
    for (win::Hwnd h : w.windows.enum_windows())
      if (w.windows.window_thread_process(h).process == shell &&
          w.windows.class_name(h) == "LumenorMainWindow")
        main = reinterpret_cast<HWND>(h);
    return main != nullptr;
  }));
  test::WsClient client(kPort, token());
  call(client, "set_resume_mode", {{"mode", "off"}});
  call(client, "launch_app", {{"target", notes_.string()}, {"args", ""}});
  const auto notes = find_window("Notes");
  ASSERT_TRUE(notes);

  // Two probes, each given 100 ms: a command answered by the bridge, and a message posted to
  // the main window, whose handler sends an event (a posted message waits while the window's
  // thread is inside a call; a sent one would be handled during the wait).
  std::atomic<bool> stop = false;
  std::atomic<int> probes = 0, late_answers = 0, late_events = 0;
  std::thread prober([&, bridge_token = token()] {
    test::WsClient commands(kPort, bridge_token), events(kPort, bridge_token);
    RECT client_rect{};
    GetClientRect(main, &client_rect);
    const auto ms_since = [](std::chrono::steady_clock::time_point start) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
          .count();
    };
    // A connection lost or an event that never came counts as late, as a wait of 30 s would be.
    try {
      for (std::int64_t id = 1; !stop; ++id) {
        auto start = std::chrono::steady_clock::now();
        if (!commands.call(id, "workspace_current").contains("ok") || ms_since(start) >= 100) ++late_answers;
        start = std::chrono::steady_clock::now();
        PostMessageW(main, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client_rect.right, client_rect.bottom));
        while (Json::parse(events.receive()).value("event", "") != "wm-resize") {
        }
        if (ms_since(start) >= 100) ++late_events;
        ++probes;
        Sleep(20);
      }
    } catch (const std::exception&) {
      ++late_events;
    }
  });
  // Ended however the test ends, so a failed assertion leaves no thread running.
  struct Stop {
    std::atomic<bool>& stop;
    std::thread& thread;
    ~Stop() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
  } stop_prober{stop, prober};

  call(client, "add_custom_page",
       {{"name", "Hung"}, {"exe", hung_.string()}, {"args", "window Hung --hang-after 1000"}});
  call(client, "launch_custom_page", {{"id", 5}});
  call(client, "set_current_page", {{"page", 5}});
  const auto hung = find_window("Hung");
  ASSERT_TRUE(hung);
  EXPECT_TRUE(eventually([&] { return w.windows.foreground_window() == *hung; }))
      << "the page's program in front";
  EXPECT_TRUE(eventually([&] { return !w.windows.answers(*hung); })) << "the helper hangs after 1 s";
  // Within the 5 s before the system calls it hung, asking it costs the whole check each time:
  // another program takes the front, and the page is shown again.
  const win::Hwnd other = helper_window("Other");
  for (int round = 0; round < 2; ++round) {
    call(client, "set_current_page", {{"page", 1}});
    wm::bring_to_foreground(w.windows, other);
    EXPECT_TRUE(eventually([&] { return w.windows.foreground_window() == other; }));
    call(client, "set_current_page", {{"page", 5}});
    Sleep(500);
  }
  call(client, "set_current_page", {{"page", 1}});
  Sleep(500);
  stop = true;
  prober.join();
  EXPECT_GT(probes.load(), 20);
  EXPECT_EQ(late_answers.load(), 0) << "workspace_current waited";
  EXPECT_EQ(late_events.load(), 0) << "the main window's thread waited";

  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, shell);
  ASSERT_NE(process, nullptr);
  call(client, "quit_app");
  EXPECT_EQ(WaitForSingleObject(process, 5000), WAIT_OBJECT_0) << "quit_app ended the shell within 5 s";
  CloseHandle(process);
  EXPECT_TRUE(eventually([&] { return given_back(*notes); })) << "the window that answers is given back";
}

// Nothing but an adoption and a page change: no save makes the data folder first.
TEST_F(Rescue, OnAFreshProfileAnAdoptedWindowHiddenByThePageComesBackAfterAKill) {
  const win::Hwnd notes = helper_window("Fresh notes", {}, true);
  ASSERT_FALSE(fs::exists(home_ / ".lumenor"));
  const win::Pid shell = start_shell();
  ASSERT_TRUE(watchdog_of(shell));
  {
    test::WsClient client(kPort, token());
    EXPECT_GE(call(client, "adopt_existing_windows").get<int>(), 1);
    call(client, "set_current_page", {{"page", 2}});
  }
  ASSERT_TRUE(eventually([&] { return hidden(notes); }));
  ASSERT_TRUE(eventually([&] { return !journals().empty(); }))
      << "the journal, in a folder of its own making";
  terminate(shell);
  EXPECT_TRUE(
      test::wait_until([&] { return given_back(notes); }, "the watchdog gave the window back", 10s, 50ms));
}

// The program started twice, as by a second click: each keeps its own record, and the first
// killed gives back its own windows, not the second's.
TEST_F(Rescue, OfTwoShellsTheFirstKilledGivesItsWindowsBackAndTheSecondKeepsItsOwn) {
  const auto adopt_and_hide = [&](std::uint16_t port, win::Hwnd h) {
    test::WsClient client(port, token(port));
    EXPECT_EQ(call(client, "adopt_existing_windows").get<int>(), 1);
    call(client, "set_current_page", {{"page", 2}});
    EXPECT_TRUE(eventually([&] { return hidden(h); }));
  };
  const win::Hwnd first_window = helper_window("First's notes", {}, true);
  const win::Pid first = start_shell();
  ASSERT_TRUE(watchdog_of(first));
  adopt_and_hide(kPort, first_window);
  const win::Hwnd second_window = helper_window("Second's notes", {}, true);
  const std::uint16_t second_port = free_port();
  ASSERT_TRUE(watchdog_of(start_shell(second_port)));
  adopt_and_hide(second_port, second_window);
  ASSERT_TRUE(eventually([&] { return journals().size() == 2; })) << "a record for each shell";

  terminate(first);
  EXPECT_TRUE(test::wait_until([&] { return given_back(first_window); }, "the first shell's window is back",
                               10s, 50ms));
  EXPECT_TRUE(
      test::wait_until([&] { return journals().size() == 1; }, "the first shell's record went", 10s, 50ms));
  EXPECT_TRUE(hidden(second_window)) << "the running second shell keeps its window";
  {
    test::WsClient client(second_port, token(second_port));
    call(client, "quit_app");
  }
  EXPECT_TRUE(test::wait_until([&] { return given_back(second_window); }, "quit_app gave the second's back",
                               10s, 50ms));
  EXPECT_TRUE(test::wait_until([&] { return journals().empty(); }, "no journal left", 10s, 50ms));
}

// What the shell said is on the disk while it runs, not only after a clean exit, under a
// profile whose name the ANSI code page cannot spell; the watchdog writes a log of its own.
TEST_F(Rescue, AKilledShellLeavesWhatItLoggedAndTheWatchdogItsOwn) {
  const fs::path local = home_ / L"\u672c\u5730 Zo\u00eb";
  _wputenv_s(L"LOCALAPPDATA", local.wstring().c_str());
  const fs::path logs = local / "Lumenor" / "logs";
  const win::Pid shell = start_shell(kPort, Ui::browser_window);
  ASSERT_TRUE(watchdog_of(shell));
  // Info lines: the ones that wait for the periodic flush.
  EXPECT_TRUE(test::wait_until(
      [&] { return test::read_text(logs / "lumenor.log").find("UI host: ") != std::string::npos; },
      "the log while the shell runs", 10s, 50ms));
  terminate(shell);
  EXPECT_NE(test::read_text(logs / "lumenor.log").find("UI host: "), std::string::npos);
  EXPECT_TRUE(test::wait_until(
      [&] {
        return test::read_text(logs / "watchdog.log").find("ended without its shut-down") !=
               std::string::npos;
      },
      "the watchdog's own log", 10s, 50ms));
}

// Without WebView2 the browser's app window is the main window, made borderless over the
// screen: at quit_app and after a kill it gets its frame and place back.
TEST_F(Rescue, TheBrowserWindowThatShowedTheUiIsGivenBackAfterQuitAndAfterAKill) {
  for (const bool killed : {false, true}) {
    const win::Pid shell = start_shell(kPort, Ui::browser_window);
    ASSERT_TRUE(watchdog_of(shell));
    const auto browser = find_window("Stand-in browser");
    ASSERT_TRUE(browser);
    const win::Pid browser_process = w.windows.window_thread_process(*browser).process;
    track(browser_process);
    const Rect screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    ASSERT_TRUE(test::wait_until(
        [&] { return (style(*browser) & WS_CAPTION) == 0 && window_rect(*browser) == screen; },
        "borderless over the screen", 10s, 50ms));
    if (killed) {
      terminate(shell);
    } else {
      test::WsClient client(kPort, token());
      call(client, "quit_app");
    }
    // Where the stand-in opened it.
    EXPECT_TRUE(test::wait_until(
        [&] {
          return given_back(*browser) && window_rect(*browser) == Rect{50, 60, 450, 360};
        },
        "the browser window given back where it opened", 10s, 50ms))
        << (killed ? "after a kill" : "after quit_app");
    EXPECT_TRUE(test::wait_until([&] { return journals().empty(); }, "no journal left", 10s, 50ms));
    terminate(browser_process);
    ASSERT_TRUE(wait_gone(*browser));
  }
}

// With no WebView2 and no app-mode browser the UI opens in the system browser (the helper
// copied as msedge.exe on the PATH stands in), whose page does not start at a known place on
// the screen: the log says so, and a hosted window is placed on no slot. Parked by another page,
// it comes back to the screen's corner at its own size, not onto the slot the page reports.
TEST_F(Rescue, WithTheUiInTheSystemBrowserNoWindowIsPlacedOnASlotAndTheLogSaysWhy) {
  const fs::path bin = home_ / "bin";
  fs::create_directories(bin);
  fs::copy_file(helper_path(), bin / "msedge.exe");
  _wputenv_s(L"PATH", (bin.wstring() + L";" + saved_path_).c_str());
  start_shell(kPort, Ui::system_browser);
  const auto browser = find_window("Stand-in browser");
  ASSERT_TRUE(browser) << "the system browser opened";
  track(w.windows.window_thread_process(*browser).process);
  const fs::path log = home_ / "local" / "Lumenor" / "logs" / "lumenor.log";
  EXPECT_TRUE(test::wait_until(
      [&] { return test::read_text(log).find("the UI is in the system browser") != std::string::npos; },
      "the log says why no window is placed", 10s, 50ms));

  test::WsClient client(kPort, token());
  call(client, "set_resume_mode", {{"mode", "off"}});
  call(client, "im_set_paths", {{"paths", {{"qq", chat_.string()}}}});
  call(client, "im_launch", {{"kind", "qq"}});
  const auto qq = find_window("QQ");
  ASSERT_TRUE(qq);
  ASSERT_TRUE(eventually([&] { return window_rect(*qq).left <= -30000; })) << "parked on page 1";
  const Rect before = window_rect(*qq);
  call(client, "report_slot_rects",
       {{"rects",
         {{{"id", "qq"},
           {"rect", {{"x", 960}, {"y", 143}, {"w", 960}, {"h", 900}}},
           {"kind", "qq"},
           {"page", 3}}}}});
  call(client, "set_current_page", {{"page", 3}});
  const Rect corner{0, 0, before.right - before.left, before.bottom - before.top};
  EXPECT_TRUE(eventually([&] { return window_rect(*qq) == corner; }))
      << "back at the corner, its size kept: " << window_rect(*qq).left << "," << window_rect(*qq).top;
  EXPECT_TRUE(IsWindowVisible(reinterpret_cast<HWND>(*qq)));
  call(client, "quit_app");
}

// Run with two monitors side by side (wine.Monitors): a window on the second, taken into the
// DESKTOP page's cascade on the primary, goes back to its place on the second monitor.
using Monitors = Rescue;

TEST_F(Monitors, AWindowTakenFromTheSecondMonitorGoesBackThereAtQuitAndAfterAKill) {
  ASSERT_EQ(GetSystemMetrics(SM_CMONITORS), 2) << "two monitors: with-wine.sh with LUMENOR_WINE_MONITORS=2";
  const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTONULL);
  const HMONITOR second = MonitorFromPoint(POINT{2000, 100}, MONITOR_DEFAULTTONULL);
  ASSERT_TRUE(second && second != primary);
  for (const bool killed : {false, true}) {
    const win::Hwnd h = helper_window(killed ? "On the second, killed" : "On the second, quit", {}, true);
    const HWND hwnd = reinterpret_cast<HWND>(h);
    SetWindowPos(hwnd, nullptr, 2000, 100, 500, 400, SWP_NOZORDER | SWP_NOACTIVATE);
    sync(h);
    const Rect was{2000, 100, 2500, 500};
    ASSERT_EQ(window_rect(h), was);
    const win::Pid shell = start_shell();
    ASSERT_TRUE(watchdog_of(shell));
    {
      test::WsClient client(kPort, token());
      // The next start must not take this window back before the test adopts it.
      call(client, "set_resume_mode", {{"mode", "off"}});
      EXPECT_GE(call(client, "adopt_existing_windows").get<int>(), 1);
      call(client, "set_current_page", {{"page", 4}});
      EXPECT_TRUE(eventually([&] {
        return !hidden(h) && MonitorFromWindow(hwnd, MONITOR_DEFAULTTONULL) == primary;
      })) << "shown in the cascade on the primary";
      if (!killed) call(client, "quit_app");
    }
    if (killed) terminate(shell);
    EXPECT_TRUE(test::wait_until([&] { return given_back(h) && window_rect(h) == was; },
                                 "the window given back where it was", 10s, 50ms))
        << (killed ? "after a kill" : "after quit_app");
    EXPECT_EQ(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONULL), second);
    EXPECT_TRUE(test::wait_until([&] { return journals().empty(); }, "no journal left", 10s, 50ms))
        << names(journals());
    terminate(w.windows.window_thread_process(h).process);
    ASSERT_TRUE(wait_gone(h));
  }
}

TEST_F(Rescue, WithoutItsWatchdogTheNextStartGivesTheWindowsBack) {
  const win::Pid shell = start_shell();
  const auto watchdog = watchdog_of(shell);
  ASSERT_TRUE(watchdog);
  host_one_of_each();
  terminate(*watchdog);
  terminate(shell);
  Sleep(500);
  EXPECT_LE(window_rect(hosted_["Code"]).left, -30000) << "nobody gave the windows back yet";
  const win::Pid restarted = start_shell();
  expect_given_back();
  EXPECT_TRUE(eventually([&] {
    const auto records = journals();
    const auto journal = records.size() == 1 ? read_journal(records[0]) : std::nullopt;
    return journal && journal->shell == restarted && journal->windows.empty();
  })) << "the old record gave way to the new shell's own";
  watchdog_of(restarted);
}

}  // namespace
}  // namespace lumenor::wine
