// The shell's own window and message loop, and a browser window taken as the main window.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/browser_window.h"
#include "app/lifecycle.h"
#include "platform/win32/main_window.h"
#include "text/text.h"
#include "window_manager/adoption.h"
#include "window_manager/layout.h"
#include "wine_support.h"

#include <windows.h>

namespace lumenor::wine {
namespace {

using namespace win;
using namespace std::chrono_literals;

using Host = WineTest;

// The id goes through uintptr_t so that it has a pointer's width before it becomes a handle.
HWND native(Hwnd h) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(h)); }

// Counts since the last clear_events. A wm-resize that carries a payload is not counted.
int resizes(test::FakeHost& host) {
  const auto events = host.events();
  return static_cast<int>(std::count_if(events.begin(), events.end(), [](const test::Event& e) {
    return e.name == "wm-resize" && e.payload.is_null();
  }));
}

// The main window stretched over the screen, without a frame.
void expect_stretched_borderless(Hwnd h) {
  // The numbers are fixed, so these tests need a desktop of exactly 1920x1080.
  EXPECT_EQ(window_rect(h), (Rect{0, 0, 1920, 1080}));
  EXPECT_TRUE(style(h) & WS_VISIBLE);
  EXPECT_EQ(style(h) & (WS_CAPTION | WS_THICKFRAME), 0u);
  // A border left over would make the client area smaller than the window, even with the outer
  // rectangle right.
  RECT client{};
  GetClientRect(native(h), &client);
  EXPECT_EQ(std::make_pair(client.right, client.bottom), std::make_pair(1920L, 1080L));
}

// With the main window minimised every hosted window is parked; restored, the active one is
// back at its slot.
void expect_minimise_parks(RealWorld& w, Hwnd main) {
  const Hwnd ide = helper_window("Hosted IDE");
  wm::adoption_restyle(w.shell.desktop(), ide, true);
  auto ws = w.shell.state.current();
  ws->ide_instances.set({{{"a", std::nullopt, ide, 0}}, 0});
  ws->current_page.set(2);
  // A slot is x, y, width, height, while window_rect gives left, top, right, bottom: y 48 plus
  // height 1032 is the bottom edge 1080 expected below. The slot's page, 2, is the current page
  // set above.
  ws->slot_rects.set({{"ide", SlotReport{"ide", {0, 48, 1920, 1032}, SlotKind::ide, 2}}});
  wm::layout_pass(w.shell);
  sync(ide);
  EXPECT_EQ(window_rect(ide), (Rect{0, 48, 1920, 1080}));

  ShowWindow(native(main), SW_MINIMIZE);
  // The state must be reached before the layout pass, which would otherwise still see a main
  // window that is not minimised. A failed ASSERT leaves only this helper; the calling test goes
  // on.
  ASSERT_TRUE(
      test::wait_until([&] { return IsIconic(native(main)) != FALSE; }, "IsIconic(native(main)) != FALSE"));
  wm::layout_pass(w.shell);
  sync(ide);
  // Parked means moved far left of the screen, so the left edge alone tells it.
  EXPECT_EQ(window_rect(ide).left, -32000);

  ShowWindow(native(main), SW_RESTORE);
  ASSERT_TRUE(
      test::wait_until([&] { return IsIconic(native(main)) == FALSE; }, "IsIconic(native(main)) == FALSE"));
  wm::layout_pass(w.shell);
  sync(ide);
  // The slot was not reported again: the pass reuses the rectangle stored before the minimise.
  EXPECT_EQ(window_rect(ide), (Rect{0, 48, 1920, 1080}));
}

TEST_F(Host, PostedTasksRunInOrderOnTheWindowsThreadAndCloseEndsTheLoop) {
  win32::MainWindow window;
  ASSERT_NE(window.handle(), 0u);
  const auto own_thread = std::this_thread::get_id();
  std::vector<int> ran;
  bool all_on_own_thread = true;
  std::thread poster([&] {
    for (int i = 0; i < 20000; ++i)
      window.post([&, i] {
        // No lock is needed as long as tasks run on the loop's thread: this thread reads the
        // results only after run() has returned.
        ran.push_back(i);
        all_on_own_thread = all_on_own_thread && std::this_thread::get_id() == own_thread;
      });
    // Posted last, so with tasks run in order the close arrives after all 20000 have run.
    window.post([&] { PostMessageW(native(window.handle()), WM_CLOSE, 0, 0); });
  });
  EXPECT_EQ(window.run(), 0);
  poster.join();
  ASSERT_EQ(ran.size(), 20000u) << "more tasks than a thread's message queue holds, none lost";
  EXPECT_TRUE(std::is_sorted(ran.begin(), ran.end()));
  EXPECT_TRUE(all_on_own_thread);
  EXPECT_TRUE(IsWindow(native(window.handle()))) << "still there for the shut-down";
}

TEST_F(Host, QuitCodeIsTheLoopsAnswer) {
  win32::MainWindow window;
  // The thread is joined before run() starts, so the code has to be kept until there is a loop to
  // end.
  std::thread([&] { window.quit(3); }).join();
  EXPECT_EQ(window.run(), 3);
}

// Wine cannot show another process's DPI awareness, so the manifest that gives it is read
// from the program's resources as Windows reads it at start.
TEST_F(Host, TheProgramCarriesAPerMonitorDpiAwareManifest) {
  const auto exe =
      std::filesystem::path(helper_path()).parent_path() / ".." / ".." / "backend" / "lumenor.exe";
  // Mapped as data: none of the program's code runs and its imports are not loaded.
  HMODULE module = LoadLibraryExW(exe.lexically_normal().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_TRUE(module);
  const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_TRUE(found) << "no RT_MANIFEST resource 1";
  // A resource has no terminating zero, so its length comes from SizeofResource. The view points
  // into the mapped module, which must stay loaded until the last search.
  const std::string_view text(static_cast<const char*>(LockResource(LoadResource(module, found))),
                              SizeofResource(module, found));
  for (const char* part :
       {"<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
        "PerMonitorV2, PerMonitor</dpiAwareness>",
        "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>",
        "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"})
    EXPECT_NE(text.find(part), std::string_view::npos) << part;
  FreeLibrary(module);
}

// The Bluetooth library is looked up at run time, so a Windows without it still loads the
// program: it is no import of the program's own.
TEST_F(Host, TheProgramImportsNoLibraryThatMayBeMissing) {
  const auto exe =
      std::filesystem::path(helper_path()).parent_path() / ".." / ".." / "backend" / "lumenor.exe";
  // Unlike a data file mapping, this lays the sections out as for running, so an address from the
  // headers can be added to the base. The imported libraries are not loaded.
  HMODULE module = LoadLibraryExW(exe.lexically_normal().c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_TRUE(module);
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  std::vector<std::string> imports;
  // The table ends at a descriptor whose Name is zero. Names are copied in lower case, since their
  // spelling varies and the module is freed before the search.
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d)
    imports.push_back(text::to_lower_ascii(reinterpret_cast<const char*>(base + d->Name)));
  FreeLibrary(module);
  // Without this, an empty list would let the check below pass for nothing.
  EXPECT_NE(std::find(imports.begin(), imports.end(), "kernel32.dll"), imports.end()) << "the table was read";
  EXPECT_EQ(std::find(imports.begin(), imports.end(), "bthprops.cpl"), imports.end());
}

TEST_F(Host, MainWindowIsStretchedResizesAreReportedAndMinimisingParks) {
  win32::MainWindow window;
  const Hwnd main = window.handle();
  EXPECT_EQ(w.windows.window_text(main), "Lumenor");
  EXPECT_FALSE(w.windows.is_window_visible(main)) << "hidden until the setup step";
  bool session_ended = false;
  win32::MainWindow::Events events;
  events.resized = [&] { on_window_event(w.shell, WindowEvent::resized); };
  events.display_changed = [&] { on_window_event(w.shell, WindowEvent::display_changed); };
  events.session_ending = [&] { session_ended = true; };
  // Set before setup, whose stretching must already be reported as a resize.
  window.set_events(std::move(events));
  w.host.main = main;

  setup(w.shell);
  EXPECT_EQ(w.shell.state.main_window(), main);
  expect_stretched_borderless(main);
  EXPECT_GE(resizes(w.host), 1);

  w.host.clear_events();
  SetWindowPos(native(main), nullptr, 0, 0, 800, 600, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(resizes(w.host), 1);
  // A new display size or scale stretches it over the screen again, whatever rectangle Windows
  // suggests; the UI hears of it as a resize.
  RECT suggested{0, 0, 800, 600};
  for (const UINT message : {WM_DISPLAYCHANGE, WM_DPICHANGED}) {
    SetWindowPos(native(main), nullptr, 0, 0, 800, 600, SWP_NOMOVE | SWP_NOZORDER);
    // Cleared after the shrink, so its own resize is not counted and the one left comes from the
    // message.
    w.host.clear_events();
    // The window belongs to this thread, so the call returns once its procedure has handled the
    // message, and no loop has to run.
    SendMessageW(native(main), message, 0, reinterpret_cast<LPARAM>(&suggested));
    expect_stretched_borderless(main);
    EXPECT_EQ(resizes(w.host), 1) << message;
  }

  expect_minimise_parks(w, main);

  // This message only asks whether the session may end; the event waits for WM_ENDSESSION with
  // TRUE.
  EXPECT_EQ(SendMessageW(native(main), WM_QUERYENDSESSION, 0, 0), TRUE);
  EXPECT_FALSE(session_ended);
  SendMessageW(native(main), WM_ENDSESSION, TRUE, 0);
  EXPECT_TRUE(session_ended);
}

TEST_F(Host, StandInBrowserBecomesTheBorderlessStretchedMainWindow) {
  const auto profile = std::filesystem::temp_directory_path() / "lumenor-browser-profile";
  const auto h = open_browser_window(w.windows, w.processes, w.shell.journal, w.clock, helper_path(),
                                     "http://127.0.0.1:9/#token=t", profile, 10s);
  ASSERT_TRUE(h);
  // The window's owner is looked up from its handle, as open_browser_window returns no process id.
  track(w.windows.window_thread_process(*h).process);
  EXPECT_EQ(w.windows.window_text(*h), "Stand-in browser");
  w.host.main = *h;

  setup(w.shell);
  // This window belongs to another process, unlike the shell's own in the test above, so it is
  // synced before its rectangle is read.
  sync(*h);
  EXPECT_EQ(w.shell.state.main_window(), *h);
  expect_stretched_borderless(*h);
  expect_minimise_parks(w, *h);
}

TEST_F(Host, NoBrowserWindowLeavesNoMainWindow) {
  // A program that cannot be started gives an empty result, not a handle of 0.
  EXPECT_FALSE(open_browser_window(w.windows, w.processes, w.shell.journal, w.clock, "no-such-browser.exe",
                                   "http://127.0.0.1:9/", "profile", 1s));
}

}  // namespace
}  // namespace lumenor::wine
