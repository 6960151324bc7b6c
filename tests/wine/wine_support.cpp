/*
 * Starts helper processes, finds and inspects windows and saves shortcuts for the wine tests, all
 * through real Win32 calls. Process ids from start_helper and track gather in one list, and
 * end_all_helpers, run by the fixture after a test, ends those processes with their descendants
 * and empties it. helper_window joins the parts: it starts the helper, waits for the title to
 * appear and lets the window's thread catch up before returning the handle. The list has no lock,
 * so it must be used from one thread at a time.
 */
#include "wine_support.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/win32/utf16.h"

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace lumenor::wine {

namespace {

HWND hwnd(win::Hwnd h) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(h)); }

// Made on first use and returned by reference, so callers change the one shared list.
std::vector<win::Pid>& started() {
  static std::vector<win::Pid> pids;
  return pids;
}

}  // namespace

RealWorld::RealWorld()
    : shell({windows, processes, clock, files, registry, controls, links, environment}, host, std::nullopt) {}

std::string helper_path() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path = self;
  path.resize(path.find_last_of(L"\\/") + 1);
  return win32::narrow(path) + "lumenor_wine_helper.exe";
}

win::Pid start_helper(const std::vector<std::string>& args) {
  win32::Win32Processes processes;
  const SpawnResult r = processes.spawn(helper_path(), args, 0);
  if (!r) throw std::runtime_error("helper: " + r.error().message);
  started().push_back(*r);
  return *r;
}

void track(win::Pid pid) { started().push_back(pid); }

win::Hwnd helper_window(const std::string& title, const std::vector<std::string>& extra, bool detached) {
  std::vector<std::string> args{"window", title};
  // Goes in front of the command, giving for example: detach window Title, then the extra options.
  if (detached) args.insert(args.begin(), "detach");
  args.insert(args.end(), extra.begin(), extra.end());
  start_helper(args);
  const auto h = find_window(title);
  if (!h) throw std::runtime_error("no window " + title);
  // The process started above is not the one that owns a detached window, and the search by parent
  // would miss the owner, so its id is added here.
  if (detached) track(win32::Win32Windows().window_thread_process(*h).process);
  return *h;
}

std::optional<win::Hwnd> find_window(const std::string& title) {
  win32::Win32Windows windows;
  std::optional<win::Hwnd> found;
  (void)test::wait_until(
      [&] {
        for (win::Hwnd h : windows.enum_windows())
          if (windows.window_text(h) == title) {
            found = h;
            return true;
          }
        return false;
      },
      "a window titled " + title, std::chrono::seconds(10));
  if (found) sync(*found);
  return found;
}

// WM_NULL has no effect of its own; the reply alone shows that the thread got to it. A hung thread
// or 5 s without a reply ends the wait without an error.
void sync(win::Hwnd h) {
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(hwnd(h), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
}

bool eventually(const std::function<bool()>& test) { return test::wait_until(test, "a condition"); }

::testing::AssertionResult wait_gone(win::Hwnd h) {
  return test::wait_until([h] { return !IsWindow(hwnd(h)); }, "the window to be gone");
}

void end_all_helpers() {
  // Their children too: Wine hands the standard handles down, and a live child would keep
  // the test runner's output pipe open.
  win32::Win32Processes processes;
  const auto snapshot = processes.snapshot();
  std::vector<win::Pid> tree = started();
  // The list grows while it is walked, hence the index: with 10 started, 20 its child and 30 the
  // child of 20, it becomes 10, 20, 30. The search keeps an id from entering twice.
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (const auto& p : snapshot)
      if (p.parent == tree[i] && std::find(tree.begin(), tree.end(), p.pid) == tree.end())
        tree.push_back(p.pid);
  for (win::Pid pid : tree) {
    // A process that has already gone cannot be opened and is passed over.
    if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
      TerminateProcess(p, 0);
      WaitForSingleObject(p, 5000);
      CloseHandle(p);
    }
  }
  started().clear();
}

Rect window_rect(win::Hwnd h) {
  RECT r{};
  GetWindowRect(hwnd(h), &r);
  return {r.left, r.top, r.right, r.bottom};
}

std::uint32_t style(win::Hwnd h) { return static_cast<std::uint32_t>(GetWindowLongPtrW(hwnd(h), GWL_STYLE)); }
std::uint32_t ex_style(win::Hwnd h) {
  return static_cast<std::uint32_t>(GetWindowLongPtrW(hwnd(h), GWL_EXSTYLE));
}

win::Hwnd open_own_window(const std::string& title) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"LumenorWineTest";
  // From the second call on this fails because the class exists, which does no harm: the window is
  // made from the class already registered.
  RegisterClassW(&wc);
  HWND h = CreateWindowExW(0, wc.lpszClassName, win32::widen(title).c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                           10, 10, 300, 200, nullptr, nullptr, wc.hInstance, nullptr);
  return static_cast<win::Hwnd>(reinterpret_cast<std::uintptr_t>(h));
}

void make_link(const std::string& file, const std::string& target, const std::string& args,
               const std::string& working_dir) {
  IShellLinkW* link = nullptr;
  ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                         reinterpret_cast<void**>(&link))));
  link->SetPath(win32::widen(target).c_str());
  link->SetArguments(win32::widen(args).c_str());
  if (!working_dir.empty()) link->SetWorkingDirectory(win32::widen(working_dir).c_str());
  IPersistFile* persist = nullptr;
  ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))));
  // An EXPECT, so that both interfaces are still released when saving fails.
  EXPECT_TRUE(SUCCEEDED(persist->Save(win32::widen(file).c_str(), TRUE))) << file;
  persist->Release();
  link->Release();
}

}  // namespace lumenor::wine
