// The tray host on real Win32: a Shell_TrayWnd that a real program's Shell_NotifyIconW reaches
// (in Wine's own format), a sender of the Windows format and of an app-bar request, the work
// area. Wine's SHAppBarMessage talks to its own explorer, so the app bar is sent by hand.
#include <fstream>
#include <sstream>

#include "platform/win32/win32_tray.h"
#include "shortcuts/shortcuts.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "tray/copydata.h"
#include "tray/tray.h"
#include "wine_support.h"

#include <windows.h>

namespace lumenor::wine {
namespace {

using namespace std::chrono_literals;

// A file that is not there yet, or cannot be opened, reads as an empty string, so the polls below
// can call this before the helper has written its first line.
std::string read(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TrayHost : public WineTest {
 protected:
  void SetUp() override {
    // The encoder turns icon pixels into the data URL that the first test checks on the listed
    // icon.
    model.set_icon_encoder([](IconPixels p) { return shortcuts::icon_data_url(std::move(p)); });
  }
  // Kept apart from SetUp because one test starts its program before the tray window exists. A
  // failed ASSERT here leaves only this function, not the test that called it.
  void attach() {
    ASSERT_TRUE(api.open());
    api.attach([this](win::Hwnd s, std::uint64_t d, std::span<const std::uint8_t> b) {
      return model.on_copydata(s, d, b);
    });
  }
  // The tray window goes first, then the work area is put back, then the base class ends the
  // helpers. The last test has already closed and restored by itself, so both calls must bear
  // being made twice.
  void TearDown() override {
    api.close();
    model.restore_work_area();
    WineTest::TearDown();
  }
  std::vector<tray::IconView> icons() { return model.list(); }
  // Size and tip are read from one copy of the list, and the size is tested first, so an empty
  // list never reaches l[0].
  bool one_icon_with_tip(const std::string& tip) {
    const auto l = icons();
    return l.size() == 1 && l[0].tip == tip;
  }
  HWND helper_tray_window() { return FindWindowW(L"LumenorTrayHelper", nullptr); }
  // The tray learns of its programs when it ticks, as the shell's sweep makes it.
  ::testing::AssertionResult ticking_until(const std::function<bool()>& test, std::string_view what,
                                           std::chrono::milliseconds limit,
                                           std::chrono::milliseconds beat = 50ms) {
    // Each poll ticks the model before it runs the test, so the test sees the list as of that
    // tick; beat is the pause between polls.
    return test::wait_until(
        [&] {
          model.tick();
          return test();
        },
        what, limit, beat);
  }

  test::TempDir dir;
  std::filesystem::path log = dir.path / "tray.log";
  win32::Win32Tray api;
  // Built from api and from the base class's w, so api must stay declared above it; members are
  // destroyed in reverse, which ends the model before api.
  tray::Tray model{api, w.windows, w.processes, w.clock, w.host};
};

TEST_F(TrayHost, ARealProgramsIconItsTipBalloonClickAndDelete) {
  attach();
  EXPECT_EQ(FindWindowW(L"Shell_TrayWnd", nullptr), reinterpret_cast<HWND>(api.tray_window()))
      << "ours is the tray window programs find";
  const win::Pid pid = start_helper({"tray", log.string()});
  ASSERT_TRUE(
      ticking_until([&] { return one_icon_with_tip("helper tip"); }, "one icon with the helper's tip", 5s))
      << read(log);
  // A copy taken out of the temporary list; its id is still needed for the balloon and the clicks
  // after the tip has changed.
  const auto icon = icons()[0];
  EXPECT_EQ(icon.pid, pid);
  EXPECT_EQ(icon.image, "lumenor_wine_helper.exe");
  EXPECT_EQ(icon.icon.rfind("data:image/png;base64,", 0), 0u) << "Wine sends the icon's pixels";
  EXPECT_FALSE(icon.hidden);
  HWND helper = helper_tray_window();
  ASSERT_NE(helper, nullptr);

  // Drops the events raised by adding the icon, so that the first event found below belongs to the
  // new tip.
  w.host.clear_events();
  // Posted rather than sent, so the test goes on ticking while the helper works. WM_APP + 1 leads
  // to the new tip, + 2 to the balloon and + 3 to the delete.
  PostMessageW(helper, WM_APP + 1, 0, 0);
  ASSERT_TRUE(ticking_until([&] { return one_icon_with_tip("second tip"); }, "the icon's new tip", 2s));
  EXPECT_EQ(w.host.events().at(0).name, "tray-changed");

  PostMessageW(helper, WM_APP + 2, 0, 0);
  ASSERT_TRUE(ticking_until(
      [&] {
        // The whole list is searched, since the event of the tip change is still in it ahead of
        // the balloon's.
        for (const auto& e : w.host.events())
          if (e.name == "tray-balloon") return true;
        return false;
      },
      "a tray-balloon event", 2s));
  // The wait above has shown that there is at least one balloon event, so this loop does check
  // something; if there are more, each must carry the same payload.
  for (const auto& e : w.host.events()) {
    if (e.name != "tray-balloon") continue;
    EXPECT_EQ(
        e.payload,
        (Json{{"id", icon.id}, {"title", "Helper"}, {"text", "Three new messages"}, {"kind", "warning"}}));
  }
  // NIN_BALLOONSHOW, as version 4 sends it: lParam = MAKELPARAM(event, uID).
  ASSERT_TRUE(ticking_until([&] { return read(log).find("cb 0 70402") != std::string::npos; },
                            "NIN_BALLOONSHOW at the helper", 2s))
      << read(log);

  // In the log's hex, a0064 is y 10 (a) in the high word and x 100 (64) in the low word; 70201 is
  // uID 7 with event 201, WM_LBUTTONDOWN. Both clicks begin with 200, a WM_MOUSEMOVE.
  ASSERT_TRUE(model.click(icon.id, "left", false, 100, 10).ok());
  ASSERT_TRUE(model.click(icon.id, "right", false, 100, 10).ok());
  // wParam = MAKEWPARAM(x, y); down, up, NIN_SELECT; then down, up, WM_CONTEXTMENU.
  const std::string expected =
      "cb a0064 70200\ncb a0064 70201\ncb a0064 70202\ncb a0064 70400\n"
      "cb a0064 70200\ncb a0064 70204\ncb a0064 70205\ncb a0064 7007b\n";
  // The eight lines are looked for as one string, so they must stand in this order with no other
  // callback between them.
  ASSERT_TRUE(ticking_until([&] { return read(log).find(expected) != std::string::npos; },
                            "the clicks at the helper", 2s))
      << read(log);

  PostMessageW(helper, WM_APP + 3, 0, 0);
  ASSERT_TRUE(ticking_until([&] { return icons().empty(); }, "no icon left", 2s));
  // The helper notes the call's answer once it returns, which may be after the shell listed
  // the icon as gone.
  EXPECT_TRUE(ticking_until([&] { return read(log).find("deleted 1") != std::string::npos; },
                            "the helper's delete answered TRUE", 2s))
      << read(log);
}

TEST_F(TrayHost, AKilledProgramsIconIsGoneWithinTwoSeconds) {
  attach();
  const win::Pid pid = start_helper({"tray", log.string()});
  ASSERT_TRUE(ticking_until([&] { return icons().size() == 1; }, "one icon", 5s)) << read(log);
  // Terminating needs the first right and waiting on the handle the second. A terminated program
  // gets no chance to delete its icon, so the tray has to notice by itself.
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  ASSERT_NE(process, nullptr);
  TerminateProcess(process, 9);
  // TerminateProcess may return before the process has ended; waiting here makes the two seconds
  // count from the real end.
  WaitForSingleObject(process, 5000);
  CloseHandle(process);
  // The shell's sweep beat is 800 ms; tick at most at it here too.
  EXPECT_TRUE(ticking_until([&] { return icons().empty(); }, "the icon gone within 2 s of its process's end",
                            2s, 800ms));
}

TEST_F(TrayHost, AProgramStartedBeforeTheShellAddsItsIconAgainOnTaskbarCreated) {
  const win::Pid pid = start_helper({"tray", log.string()});
  // The first add must be over before attach, or the icon listed later could come from that add
  // and not from TaskbarCreated.
  ASSERT_TRUE(ticking_until([&] { return read(log).find("added") != std::string::npos; },
                            "the helper's icon added", 5s));
  attach();
  ASSERT_TRUE(ticking_until([&] { return icons().size() == 1; }, "one icon again", 5s)) << read(log);
  EXPECT_EQ(icons()[0].pid, pid);
  EXPECT_NE(read(log).find("readded 1"), std::string::npos) << read(log);
}

TEST_F(TrayHost, WindowsFormatSenderAppBarAnswerAndTheWorkArea) {
  attach();
  const HWND own = reinterpret_cast<HWND>(open_own_window("tray sender"));
  tray::NotifyRequest r;
  r.message = tray::nim::add;
  // Window handles have only 32 significant bits, also in 64-bit programs, so the narrowing loses
  // nothing.
  r.hwnd = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(own));
  r.uid = 3;
  r.flags = tray::nif::tip | tray::nif::message;
  r.callback_message = WM_APP + 9;
  r.tip = "windows format";
  auto blob = tray::windows_notify_blob(r);
  // The first member tells the requests apart: 1 for an icon, 0 for the app bar further down. The
  // struct only points into blob, which must live until the send returns.
  COPYDATASTRUCT cds{1, static_cast<DWORD>(blob.size()), blob.data()};
  const HWND tray_window = FindWindowW(L"Shell_TrayWnd", nullptr);
  DWORD_PTR answer = 0;
  // The return value says whether the message was handled in time, answer holds what the tray
  // replied. The time limit turns a stuck tray window into a failed test instead of a hang.
  ASSERT_TRUE(SendMessageTimeoutW(tray_window, WM_COPYDATA, reinterpret_cast<WPARAM>(own),
                                  reinterpret_cast<LPARAM>(&cds), SMTO_ABORTIFHUNG, 4000, &answer));
  EXPECT_EQ(answer, 1u);
  ASSERT_EQ(icons().size(), 1u);
  EXPECT_EQ(icons()[0].tip, "windows format");

  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  // A bar 40 high along the top edge moves the top of the work area: a 1024 by 768 screen should
  // leave {0, 40, 1024, 768}.
  model.report_bar({0, 0, width, 40});
  RECT area{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
  EXPECT_EQ((Rect{area.left, area.top, area.right, area.bottom}), (Rect{0, 40, width, height}));

  // SHAllocShared / SHLockShared / SHUnlockShared / SHFreeShared are shlwapi's ordinals 7 to 10.
  const HMODULE shlwapi = LoadLibraryW(L"shlwapi.dll");
  using Alloc = HANDLE(WINAPI*)(const void*, DWORD, DWORD);
  using Lock = void*(WINAPI*)(HANDLE, DWORD);
  using Unlock = BOOL(WINAPI*)(void*);
  using Free = BOOL(WINAPI*)(HANDLE, DWORD);
  // The functions are fetched by ordinal, and the step through void* avoids a direct cast between
  // unlike function pointer types.
  const auto alloc =
      reinterpret_cast<Alloc>(reinterpret_cast<void*>(GetProcAddress(shlwapi, MAKEINTRESOURCEA(7))));
  const auto lock =
      reinterpret_cast<Lock>(reinterpret_cast<void*>(GetProcAddress(shlwapi, MAKEINTRESOURCEA(8))));
  const auto unlock =
      reinterpret_cast<Unlock>(reinterpret_cast<void*>(GetProcAddress(shlwapi, MAKEINTRESOURCEA(9))));
  const auto free =
      reinterpret_cast<Free>(reinterpret_cast<void*>(GetProcAddress(shlwapi, MAKEINTRESOURCEA(10))));
  ASSERT_TRUE(alloc && lock && unlock && free);
  // The first byte holds the block's own size, the other 39 are zero. Read back as 32-bit values,
  // out[3] starts at byte 12 and the rectangle fills bytes 16 to 31.
  std::uint8_t abd[40] = {40};
  HANDLE shared = alloc(abd, sizeof abd, GetCurrentProcessId());
  ASSERT_NE(shared, nullptr);
  tray::AppBarRequest bar{};
  bar.hwnd = r.hwnd;
  bar.message = tray::abm::get_taskbar_pos;
  // The request carries the handle and the process id, and the tray writes its result into this
  // shared block; the message's answer only says that it did.
  bar.shared_memory = reinterpret_cast<std::uintptr_t>(shared);
  bar.pid = GetCurrentProcessId();
  auto bar_blob = tray::app_bar_blob(bar);
  COPYDATASTRUCT bar_cds{0, static_cast<DWORD>(bar_blob.size()), bar_blob.data()};
  ASSERT_TRUE(SendMessageTimeoutW(tray_window, WM_COPYDATA, reinterpret_cast<WPARAM>(own),
                                  reinterpret_cast<LPARAM>(&bar_cds), SMTO_ABORTIFHUNG, 4000, &answer));
  EXPECT_EQ(answer, 1u);
  const auto* out = static_cast<const std::int32_t*>(lock(shared, GetCurrentProcessId()));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out[3], 1) << "edge: top";
  EXPECT_EQ((Rect{out[4], out[5], out[6], out[7]}), (Rect{0, 0, width, 40}));
  EXPECT_EQ(static_cast<std::uint32_t>(out[1]), static_cast<std::uint32_t>(api.tray_window()));
  // The view is unlocked before the block is freed; the cast is there because unlock takes a
  // pointer to non-const.
  unlock(const_cast<std::int32_t*>(out));
  free(shared, GetCurrentProcessId());

  api.close();
  // Compared with the old handle and not with null, as another Shell_TrayWnd, such as that of
  // Wine's explorer, may now be found.
  EXPECT_EQ(FindWindowW(L"Shell_TrayWnd", nullptr) == tray_window, false) << "the window is gone";
  model.restore_work_area();
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
  EXPECT_EQ((Rect{area.left, area.top, area.right, area.bottom}), (Rect{0, 0, width, height}));
}

}  // namespace
}  // namespace lumenor::wine
