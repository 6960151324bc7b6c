// The notification area on the sim: icons and their identity, clicks as each version wants
// them, the balloon queue, icons of ended programs, app bars and the work area.
#include <gtest/gtest.h>

#include <thread>

#include "app/command_table.h"
#include "support/fake_host.h"
#include "tray/copydata.h"

namespace lumenor::tray {
namespace {

using namespace std::chrono_literals;
using sim::TraySend;

// A simulated world with the tray wired up: blobs that the simulated tray delivers go to the
// shell's on_copydata, whose answer comes back to the sender. The encoder names just the width, so
// a test can tell pictures apart as png:1 or png:2 without decoding an image. The callback
// captures this, so an object must stay where it was built.
struct TrayWorld : test::SimWorld {
  TrayWorld() {
    tray.set_icon(0x77, IconPixels{1, 1, {10, 20, 30, 255}});
    shell.tray->set_icon_encoder([](IconPixels p) { return "png:" + std::to_string(p.width); });
    tray.attach([this](win::Hwnd s, std::uint64_t d, std::span<const std::uint8_t> b) {
      return shell.tray->on_copydata(s, d, b);
    });
  }
  // The window belongs to a process of its own, which is how the tray learns the image name and
  // notices the program's end.
  win::Hwnd program(const std::string& image) {
    const win::Pid pid = processes.add(image, 4);
    return desktop.open({.title = image, .style = 0, .pid = pid});
  }
  // Sends in the Windows format, under dwData 1. The window in the request is overwritten, so
  // callers need not fill it in.
  std::int64_t send(win::Hwnd h, NotifyRequest r) {
    r.hwnd = static_cast<std::uint32_t>(h);
    return tray.deliver(h, 1, windows_notify_blob(r));
  }
  // Returns the answer to the add alone; that of the version request is dropped. Version 0 sends
  // no version request, like a program that never asks for one.
  std::int64_t add(win::Hwnd h, std::uint32_t uid, std::uint32_t version = 0,
                   const std::string& tip = "tip") {
    NotifyRequest r;
    r.message = nim::add;
    r.uid = uid;
    r.flags = nif::message | nif::icon | nif::tip;
    r.callback_message = 0x8001;
    r.hicon = 0x77;
    r.tip = tip;
    const auto added = send(h, r);
    if (version) {
      NotifyRequest v;
      v.message = nim::set_version;
      v.uid = uid;
      v.timeout_or_version = version;
      (void)send(h, v);
    }
    return added;
  }
  // A modify that carries nothing but the balloon, so the icon must exist already. An empty text
  // takes the program's balloon away again.
  std::int64_t balloon(win::Hwnd h, std::uint32_t uid, const std::string& text, std::uint32_t kind = 1,
                       std::uint32_t timeout = 0) {
    NotifyRequest r;
    r.message = nim::modify;
    r.uid = uid;
    r.flags = nif::info;
    r.info = text;
    r.info_title = "T";
    r.info_flags = kind;
    r.timeout_or_version = timeout;
    return send(h, r);
  }
  // Ticks the tray through virtual time in steps of a quarter second.
  void pass(Clock::Duration d) {
    // Ticks after each step, so what falls due is noticed at most a quarter second late. A
    // duration that is no multiple of 250 ms is rounded up.
    for (Clock::Duration t{}; t < d; t += 250ms) {
      clock.advance(250ms);
      shell.tray->tick();
    }
  }
  std::vector<std::string> event_names() {
    std::vector<std::string> out;
    for (const auto& e : host.events()) out.push_back(e.name);
    return out;
  }
};

TEST(Tray, AddModifyDeleteAndTheirAnswers) {
  TrayWorld w;
  const win::Hwnd chat = w.program("chat.exe");
  EXPECT_EQ(w.add(chat, 1), 1);
  EXPECT_EQ(w.add(chat, 1), 0) << "a second NIM_ADD of the same icon";
  EXPECT_EQ(w.add(chat, 2, 0, "second"), 1);
  const auto icons = w.shell.tray->list();
  ASSERT_EQ(icons.size(), 2u);
  // Ids are handed out in the order of adding. The refused second add used none up, so the next
  // icon is t2.
  EXPECT_EQ(icons[0], (IconView{"t1", w.desktop.window_thread_process(chat).process, "chat.exe", "tip",
                                "png:1", false}));
  EXPECT_EQ(icons[1].tip, "second");
  NotifyRequest tip;
  tip.message = nim::modify;
  tip.uid = 1;
  tip.flags = nif::tip;
  tip.tip = "3 unread";
  EXPECT_EQ(w.send(chat, tip), 1);
  tip.uid = 9;
  EXPECT_EQ(w.send(chat, tip), 0) << "NIM_MODIFY of an unknown icon";
  EXPECT_EQ(w.shell.tray->list()[0].tip, "3 unread");
  EXPECT_EQ(w.shell.tray->list()[0].icon, "png:1") << "a modify without NIF_ICON keeps the icon";
  NotifyRequest del;
  del.message = nim::remove;
  del.uid = 1;
  EXPECT_EQ(w.send(chat, del), 1);
  EXPECT_EQ(w.send(chat, del), 0);
  ASSERT_EQ(w.shell.tray->list().size(), 1u);
  // The remaining icon keeps its id; ids are not positions in the list.
  EXPECT_EQ(w.shell.tray->list()[0].id, "t2");
  // Two adds, one modify and one delete succeeded. The three refused requests changed nothing and
  // must not announce a change.
  EXPECT_EQ(w.event_names(), std::vector<std::string>(4, "tray-changed"));
}

TEST(Tray, GuidIsTheIdentityAndHiddenIsAState) {
  TrayWorld w;
  const win::Hwnd h = w.program("sync.exe");
  NotifyRequest r;
  r.message = nim::add;
  r.uid = 1;
  r.flags = nif::guid | nif::state | nif::tip;
  r.guid = {9, 9, 9};
  r.state = nis::hidden;
  r.state_mask = nis::hidden;
  EXPECT_EQ(w.send(h, r), 1);
  r.uid = 2;  // uID does not count beside a GUID
  EXPECT_EQ(w.send(h, r), 0);
  EXPECT_TRUE(w.shell.tray->list().at(0).hidden);
  // Only bits named in the mask may change. The state is 0 here, but the mask names another bit,
  // so the icon stays hidden until a request whose mask includes the hidden bit.
  r.message = nim::modify;
  r.state = 0;
  r.state_mask = nis::shared_icon;  // outside the mask the state stays
  EXPECT_EQ(w.send(h, r), 1);
  EXPECT_TRUE(w.shell.tray->list().at(0).hidden);
  r.state_mask = nis::hidden;
  EXPECT_EQ(w.send(h, r), 1);
  EXPECT_FALSE(w.shell.tray->list().at(0).hidden);
  // Carries no uid; the icon is found by its GUID, so the refusal comes from the version and not
  // from a failed lookup.
  NotifyRequest v;
  v.message = nim::set_version;
  v.flags = nif::guid;
  v.guid = r.guid;
  v.timeout_or_version = 5;
  EXPECT_EQ(w.send(h, v), 0) << "a version the host does not know";
}

TEST(Tray, ASharedIconTakesTheOtherIconsPictureNotANewCopy) {
  TrayWorld w;
  const win::Hwnd h = w.program("app.exe");
  ASSERT_EQ(w.add(h, 1), 1);
  // Puts another picture behind the same handle. From now on a fresh read gives png:2, while the
  // first icon still holds png:1.
  w.tray.set_icon(0x77, IconPixels{2, 2, std::vector<std::uint8_t>(16, 255)});
  NotifyRequest shared;
  shared.message = nim::add;
  shared.uid = 2;
  shared.flags = nif::icon | nif::state;
  shared.hicon = 0x77;
  // The bit counts only if the mask names it too, so both are set.
  shared.state = shared.state_mask = nis::shared_icon;
  ASSERT_EQ(w.send(h, shared), 1);
  shared.uid = 3;
  // The third icon has the bit in its mask but not in its state, so it is an ordinary icon and its
  // picture is read anew.
  shared.state = 0;
  ASSERT_EQ(w.send(h, shared), 1);
  const auto icons = w.shell.tray->list();
  EXPECT_EQ(icons.at(1).icon, "png:1");
  EXPECT_EQ(icons.at(2).icon, "png:2");
}

// Up to version 3 wParam is the uid and lParam the bare message. Version 4 moves the point into
// wParam and the uid into the upper half of lParam: uid 5 with 0x201 gives 0x50201. Versions 3 and
// 4 also append a closing message, 0x400 after a left click and 0x7B after a right one, but none
// after a middle click. A double click replaces the press message alone; the move before and the
// release after it stay.
TEST(Tray, ClicksReachTheProgramAsItsVersionSays) {
  const std::uint64_t at = 300 | 12 << 16;  // MAKEWPARAM(300, 12)
  const auto v4 = [](std::uint32_t m) { return static_cast<std::int64_t>(m | 5 << 16); };
  struct Case {
    std::uint32_t version;
    const char* button;
    bool dbl;
    std::vector<std::pair<std::uint64_t, std::int64_t>> sent;  // wParam, lParam
  };
  const Case cases[] = {
      {0, "left", false, {{5, 0x200}, {5, 0x201}, {5, 0x202}}},
      {0, "right", false, {{5, 0x200}, {5, 0x204}, {5, 0x205}}},
      {0, "left", true, {{5, 0x200}, {5, 0x203}, {5, 0x202}}},
      {3, "left", false, {{5, 0x200}, {5, 0x201}, {5, 0x202}, {5, 0x400}}},
      {3, "right", false, {{5, 0x200}, {5, 0x204}, {5, 0x205}, {5, 0x7B}}},
      {3, "middle", false, {{5, 0x200}, {5, 0x207}, {5, 0x208}}},
      {4, "left", false, {{at, v4(0x200)}, {at, v4(0x201)}, {at, v4(0x202)}, {at, v4(0x400)}}},
      {4, "right", false, {{at, v4(0x200)}, {at, v4(0x204)}, {at, v4(0x205)}, {at, v4(0x7B)}}},
      {4, "right", true, {{at, v4(0x200)}, {at, v4(0x206)}, {at, v4(0x205)}, {at, v4(0x7B)}}},
      {4, "middle", true, {{at, v4(0x200)}, {at, v4(0x209)}, {at, v4(0x208)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " " + c.button + (c.dbl ? " double" : ""));
    // A new world for each case, so the icon is t1 again and the list of sends starts empty.
    TrayWorld w;
    const win::Hwnd h = w.program("chat.exe");
    ASSERT_EQ(w.add(h, 5, c.version), 1);
    // Drops the calls made while adding the icon, so the last call seen below stems from the
    // click.
    w.desktop.clear_calls();
    ASSERT_TRUE(w.shell.tray->click("t1", c.button, c.dbl, 300, 12).ok());
    std::vector<TraySend> expected;
    for (const auto& [wp, lp] : c.sent) expected.push_back({h, 0x8001, wp, lp});
    EXPECT_EQ(w.tray.sends(), expected);
    const auto calls = w.desktop.calls();
    ASSERT_FALSE(calls.empty());
    // Windows lets a background process take the foreground only under conditions; without this
    // grant a program's menu could open behind other windows or fail to close.
    EXPECT_EQ(calls.back().fn, "AllowSetForegroundWindow");
  }
}

// Version 0 hears a single move on entering and nothing on leaving. Version 4 gets the move, then
// 0x406 on entering and 0x407 on leaving, with the point in wParam: 7 | 9 << 16.
TEST(Tray, HoverIsAMouseMoveAndForVersion4ThePopUp) {
  for (std::uint32_t version : {0u, 4u}) {
    SCOPED_TRACE(version);
    TrayWorld w;
    const win::Hwnd h = w.program("vol.exe");
    ASSERT_EQ(w.add(h, 2, version), 1);
    ASSERT_TRUE(w.shell.tray->hover("t1", true, 7, 9).ok());
    ASSERT_TRUE(w.shell.tray->hover("t1", false, 7, 9).ok());
    const std::uint64_t at = 7 | 9 << 16;
    const auto expected = version == 4 ? std::vector<TraySend>{{h, 0x8001, at, 0x200 | 2 << 16},
                                                               {h, 0x8001, at, 0x406 | 2 << 16},
                                                               {h, 0x8001, at, 0x407 | 2 << 16}}
                                       : std::vector<TraySend>{{h, 0x8001, 2, 0x200}};
    EXPECT_EQ(w.tray.sends(), expected);
    EXPECT_EQ(dispatch(w.shell, "tray_hover", {{"id", "t5"}, {"enter", true}, {"x", 0}, {"y", 0}}).error,
              "no tray icon t5");
  }
}

TEST(Tray, ClickCommandsAnswerAsTheContractSays) {
  TrayWorld w;
  const win::Hwnd h = w.program("vpn.exe");
  ASSERT_EQ(w.add(h, 1, 4), 1);
  const Result listed = dispatch(w.shell, "tray_list", Json::object());
  ASSERT_TRUE(listed.ok);
  // Compared as text, so the order of the keys is part of the check. The icon's workspace is null
  // rather than absent while none hosts the program.
  EXPECT_EQ(listed.value.dump(),
            R"([{"id":"t1","pid":)" + std::to_string(w.desktop.window_thread_process(h).process) +
                R"(,"image":"vpn.exe","tip":"tip","icon":"png:1","hidden":false,"workspace":null}])");
  const Json click = {{"id", "t9"}, {"button", "left"}, {"double", false}, {"x", 1}, {"y", 2}};
  EXPECT_EQ(dispatch(w.shell, "tray_click", click).error, "no tray icon t9");
  Json bad = click;
  // The icon exists now, so the refusal can only come from the button. The same arguments with a
  // valid button then pass.
  bad["id"] = "t1";
  bad["button"] = "back";
  EXPECT_FALSE(dispatch(w.shell, "tray_click", bad).ok);
  bad["button"] = "left";
  EXPECT_TRUE(dispatch(w.shell, "tray_click", bad).ok);
  EXPECT_TRUE(dispatch(w.shell, "report_shell_bar", {{"x", 0}, {"y", 0}, {"w", 1920}, {"h", 40}}).ok);
  // The bar is reported as position and size, the work area as edges: a bar 40 high at the top
  // moves the upper edge from 0 to 40.
  EXPECT_EQ(w.tray.work_area(), (ScreenRect{0, 40, 1920, 1080}));
}

// The UI marks the workspace whose IM page hosts the chat client that signals.
TEST(Tray, AnIconNamesTheWorkspaceWhoseImPageHostsItsProgram) {
  TrayWorld w;
  const win::Hwnd chat = w.program("QQ.exe"), vpn = w.program("vpn.exe");
  ASSERT_EQ(w.add(chat, 1, 4), 1);
  ASSERT_EQ(w.add(vpn, 1, 4), 1);
  // Asks through the command each time, so the answer reflects the windows at that moment. A
  // missing icon gives a text instead of null, or it would pass for an icon that is not hosted.
  const auto workspace = [&](const std::string& id) {
    const Result listed = dispatch(w.shell, "tray_list", Json::object());
    for (const Json& icon : listed.value)
      if (icon["id"] == id) return icon["workspace"];
    return Json("no icon " + id);
  };
  EXPECT_EQ(workspace("t1"), nullptr) << "not hosted";
  WorkspaceRef second = std::make_shared<Workspace>(std::uint8_t{1}, "second");
  // The lock is a temporary released at the end of the statement, so it is not held when the next
  // dispatch lists the icons.
  w.shell.state.workspaces.lock()->push_back(second);
  // A window of the program hosted elsewhere than on an IM page does not count.
  second->windows.lock()->emplace("d", ManagedWindow{"d", chat, SlotKind::desktop_app, 4, 1});
  EXPECT_EQ(workspace("t1"), nullptr);
  // The same window under the chat client's kind of slot is what counts. The answer is the
  // workspace's id, 1, and the other program's icon stays without one.
  second->windows.lock()->emplace("qq", ManagedWindow{"qq", chat, SlotKind::qq, 3, 1});
  EXPECT_EQ(workspace("t1"), 1);
  EXPECT_EQ(workspace("t2"), nullptr);
}

// Time runs from the first pass in quarter seconds. The first balloon shows at 0.25 s and ends at
// 10.25 s, and the pause lasts until 12.25 s. The second shows then, is held to 30 s and ends at
// 42.25 s. The pass calls are chosen to stop just before and just after these points, so changing
// one shifts the later ones.
TEST(Tray, BalloonsQueueOneAtATimeTwoSecondsApartAndSayWhatBecameOfThem) {
  TrayWorld w;
  const win::Hwnd a = w.program("a.exe"), b = w.program("b.exe");
  ASSERT_EQ(w.add(a, 1, 4), 1);
  ASSERT_EQ(w.add(b, 1, 0), 1);
  ASSERT_EQ(w.balloon(a, 1, "first", 2), 1);
  ASSERT_EQ(w.balloon(b, 1, "second", 3, 60000), 1);  // asks for 60 s, gets 30
  // The adds have raised events of their own; they are cleared so that the counts below cover
  // balloons alone.
  w.host.clear_events();
  w.tray.clear_sends();
  w.pass(250ms);
  auto events = w.host.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "tray-balloon");
  EXPECT_EQ(events[0].payload, (Json{{"id", "t1"}, {"title", "T"}, {"text", "first"}, {"kind", "warning"}}));
  // Version 4 carries the uid in the upper half of lParam and leaves wParam 0; the other program,
  // of version 0, gets the uid in wParam and the bare number.
  EXPECT_EQ(w.tray.sends(), (std::vector<TraySend>{{a, 0x8001, 0, 0x402 | 1 << 16}}));
  w.tray.clear_sends();
  w.pass(10s);  // shown 10 s, then a 2 s pause
  EXPECT_EQ(w.tray.sends(), (std::vector<TraySend>{{a, 0x8001, 0, 0x404 | 1 << 16}}));
  EXPECT_EQ(w.host.events().size(), 1u);
  w.pass(1750ms);
  EXPECT_EQ(w.host.events().size(), 1u) << "the second waits for the pause";
  w.pass(500ms);
  ASSERT_EQ(w.host.events().size(), 2u);
  EXPECT_EQ(w.host.events()[1].payload["kind"], "error");
  // Removes the notice that the second balloon was shown, so the next check proves that nothing is
  // sent while it is up.
  w.tray.clear_sends();
  w.pass(29s);
  EXPECT_EQ(w.tray.sends(), (std::vector<TraySend>{}));
  w.pass(1s);
  EXPECT_EQ(w.tray.sends(), (std::vector<TraySend>{{b, 0x8001, 1, 0x404}}));
  // A shown one taken away by its program, or clicked by the user.
  w.tray.clear_sends();
  w.pass(2s);
  ASSERT_EQ(w.balloon(a, 1, "third"), 1);
  w.pass(250ms);
  // The balloon is on screen already, so taking it away is reported to the program with 0x403,
  // unlike the 0x404 of one that ran out. The pause applies here too, hence the two seconds before
  // the fourth is shown.
  ASSERT_EQ(w.balloon(a, 1, ""), 1);
  ASSERT_EQ(w.balloon(b, 1, "fourth"), 1);
  w.pass(2s);
  // The click names the icon, not the balloon. It reports 0x405 to the program whose balloon is
  // up.
  ASSERT_TRUE(w.shell.tray->balloon_click("t2").ok());
  EXPECT_EQ(w.tray.sends(), (std::vector<TraySend>{{a, 0x8001, 0, 0x402 | 1 << 16},
                                                   {a, 0x8001, 0, 0x403 | 1 << 16},
                                                   {b, 0x8001, 1, 0x402},
                                                   {b, 0x8001, 1, 0x405}}));
}

TEST(Tray, IconsOfEndedProgramsAndGoneWindowsVanish) {
  TrayWorld w;
  const win::Hwnd a = w.program("a.exe"), b = w.program("b.exe"), c = w.program("c.exe");
  ASSERT_EQ(w.add(a, 1), 1);
  ASSERT_EQ(w.add(b, 1), 1);
  ASSERT_EQ(w.add(c, 1), 1);
  // Ends the process but does not destroy its window, so it is the tray's regular tick that must
  // notice.
  w.processes.kill(w.desktop.window_thread_process(a).process);
  w.pass(2s);
  ASSERT_EQ(w.shell.tray->list().size(), 2u) << "an ended program's icon stays more than 2 s";
  EXPECT_EQ(w.shell.tray->list()[0].id, "t2");
  // A window gone is noticed by the next message that fails to reach it as well.
  w.desktop.destroy(b);
  // No tick runs after the window is destroyed: the click itself finds that the message cannot be
  // delivered and drops the icon. It still answers ok, as the icon was known when clicked.
  EXPECT_EQ(w.shell.tray->click("t2", "left", false, 0, 0).ok(), true);
  EXPECT_EQ(w.shell.tray->list().size(), 1u);
}

TEST(Tray, AppBarsAndTheWorkAreaLeaveTheTopBarVisible) {
  TrayWorld w;
  const win::Hwnd dock = w.program("dock.exe"), other = w.program("tool.exe");
  // Sends one app-bar message for a window. The memory value is the key under which the simulated
  // tray keeps the answer, so each call whose answer is read uses its own.
  const auto bar_message = [&](win::Hwnd h, std::uint32_t message, Rect32 rc, std::uint32_t edge,
                               std::uint64_t memory) {
    AppBarRequest r{static_cast<std::uint32_t>(h), 0x8100, edge, rc, 0, message, memory, 1};
    return w.tray.deliver(h, 0, app_bar_blob(r));
  };
  // There is no position to answer until the UI reports its bar, and the result is 0 rather than
  // an empty rectangle.
  EXPECT_EQ(bar_message(dock, abm::get_taskbar_pos, {}, 0, 0x10), 0) << "no bar reported yet";
  w.shell.tray->report_bar({0, 0, 1920, 40});
  EXPECT_EQ(w.tray.work_area(), (ScreenRect{0, 40, 1920, 1080}));
  EXPECT_EQ(bar_message(dock, abm::get_taskbar_pos, {}, 0, 0x10), 1);
  EXPECT_EQ(w.tray.answer(0x10), (AppBarAnswer{sim::SimTray::kTrayWindow, 0, kAbeTop, {0, 0, 1920, 40}, 0}));
  EXPECT_EQ(bar_message(dock, abm::get_state, {}, 0, 0), kAbsAlwaysOnTop);
  EXPECT_EQ(bar_message(dock, abm::new_, {}, 0, 0), 1);
  // A window can register once; the second attempt is refused and leaves the first in force.
  EXPECT_EQ(bar_message(dock, abm::new_, {}, 0, 0), 0);
  EXPECT_EQ(bar_message(other, abm::new_, {}, 0, 0), 1);
  // A dock on the left edge asks for the whole height: it gets it below the top bar.
  EXPECT_EQ(bar_message(dock, abm::query_pos, {0, 0, 64, 1080}, 0, 0x20), 1);
  // The top edge moves from 0 to 40 while the width of 64 stays.
  EXPECT_EQ(w.tray.answer(0x20)->rc, (ScreenRect{0, 40, 64, 1080}));
  w.tray.clear_sends();
  EXPECT_EQ(bar_message(dock, abm::set_pos, {0, 0, 64, 1080}, 0, 0x30), 1);
  // Setting the position reserves the space: the left edge moves to 64 beside the 40 kept at the
  // top.
  EXPECT_EQ(w.tray.work_area(), (ScreenRect{64, 40, 1920, 1080}));
  // The other bar is told that positions changed; the one that caused the change is not.
  EXPECT_EQ(w.tray.sends(), (std::vector<TraySend>{{other, 0x8100, kAbnPosChanged, 0}}));
  // The other bar on the left is placed right of the dock.
  EXPECT_EQ(bar_message(other, abm::query_pos, {0, 0, 100, 1080}, 0, 0x40), 1);
  // The left edge moves to 64 but the right stays at 100, so 36 of the 100 pixels asked for
  // remain.
  EXPECT_EQ(w.tray.answer(0x40)->rc, (ScreenRect{64, 40, 100, 1080}));
  EXPECT_EQ(bar_message(dock, abm::get_autohide_bar, {}, 1, 0), 0);
  EXPECT_EQ(bar_message(dock, abm::remove, {}, 0, 0), 1);
  // Removing the dock frees its 64 pixels at once. The other bar never set a position, so nothing
  // else but the top bar is held back.
  EXPECT_EQ(w.tray.work_area(), (ScreenRect{0, 40, 1920, 1080}));
  // Gives the whole screen back, the top bar's strip included.
  w.shell.tray->restore_work_area();
  EXPECT_EQ(w.tray.work_area(), (ScreenRect{0, 0, 1920, 1080}));
}

TEST(Tray, WineIconBitsBecomePixelsWithTheMaskAsAlpha) {
  TrayWorld w;
  std::optional<IconPixels> seen;
  // Replaces the encoder before the icon is added, so the pixels are caught just as the tray hands
  // them over. It writes to a local of this test and must not be called after the test returns.
  w.shell.tray->set_icon_encoder([&](IconPixels p) {
    seen = p;
    return std::string("png");
  });
  const win::Hwnd h = w.program("wine.exe");
  NotifyRequest r;
  r.hwnd = static_cast<std::uint32_t>(h);
  r.uid = 1;
  r.flags = nif::icon;
  // 16x1: the first pixel transparent by the mask, no alpha in the colour bits.
  std::vector<std::uint8_t> grey;
  for (int i = 0; i < 16; ++i) grey.insert(grey.end(), {0x11, 0x11, 0x11, 0x00});
  // Mask bits run from the highest down, so 0x80 marks pixel 0 alone. The alpha bytes in the
  // colour data are 0 throughout and cannot be meant as such, or the whole icon would be
  // invisible; alpha therefore comes from the mask.
  r.icon_bits = IconBits{16, 1, 1, 32, {0x80, 0x00}, grey};
  EXPECT_EQ(w.tray.deliver(h, nim::add, wine_notify_blob(r)), 1);
  ASSERT_TRUE(seen);
  // Four bytes make a pixel with alpha last: index 3 belongs to pixel 0 and index 7 to pixel 1.
  EXPECT_EQ(seen->bgra[3], 0);
  EXPECT_EQ(seen->bgra[7], 255);
  EXPECT_EQ(w.shell.tray->list().at(0).icon, "png");
}

TEST(Tray, TheSimWorldScriptsIconsBlinkingBalloonsAndAnEnd) {
  test::SimWorld w;
  ASSERT_EQ(w.load_world(R"({"tray": [
      {"image": "QQ.exe", "tip": "QQ", "color": "#12b7f5", "blink_after_ms": 1000, "blink_ms": 500, "blinks": 2, "shows_clicks": true,
       "balloon": {"after_ms": 3000, "title": "QQ", "text": "New message", "kind": "info"}},
      {"image": "sync.exe", "tip": "Sync", "hidden": true, "ends_after_ms": 5000}]})"),
            std::nullopt);
  // A world that is refused must leave the first one in force; the two icons below are still those
  // of the first.
  EXPECT_EQ(w.load_world(R"({"tray": [{"image": "x.exe", "color": "blue"}]})"),
            "tray[0]: colour blue is not #rrggbb");
  // Samples the alpha at column 8 of row 8 in a picture 16 wide, byte 547. It tells a full icon
  // from a blinked one, and needs a picture of that width with more than eight rows.
  w.shell.tray->set_icon_encoder(
      [](IconPixels p) { return "png" + std::to_string(p.bgra[(8 * 16 + 8) * 4 + 3]); });
  // The programs add their icons when the tray is announced.
  w.tray.attach([&](win::Hwnd s, std::uint64_t d, std::span<const std::uint8_t> b) {
    return w.shell.tray->on_copydata(s, d, b);
  });
  auto icons = w.shell.tray->list();
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_EQ(icons[0].tip, "QQ");
  EXPECT_EQ(icons[0].image, "QQ.exe");
  EXPECT_TRUE(icons[1].hidden);
  const std::string full = icons[0].icon;
  // Virtual time reaches 1000 ms, when blinking starts. The programs act as the clock advances, so
  // no tick is needed to see the new picture.
  w.clock.advance(1000ms);
  EXPECT_NE(w.shell.tray->list()[0].icon, full) << "blinking";
  EXPECT_EQ(w.shell.tray->list()[0].id, icons[0].id);
  // At 2500 ms both blinks are over.
  w.clock.advance(1500ms);
  EXPECT_EQ(w.shell.tray->list()[0].icon, full) << "a blink ends on the full icon";
  w.host.clear_events();
  // At 3000 ms the balloon is due. Showing it takes a tick of the tray, as does dropping the ended
  // program's icon at 5000 ms.
  w.clock.advance(500ms);
  w.shell.tray->tick();
  ASSERT_FALSE(w.host.events().empty());
  EXPECT_EQ(w.host.events().back().payload["text"], "New message");
  w.clock.advance(2000ms);
  w.shell.tray->tick();
  EXPECT_EQ(w.shell.tray->list().size(), 1u) << "the program that ended";
  // A program that answers clicks, later, from its own loop.
  ASSERT_TRUE(w.shell.tray->click(icons[0].id, "right", false, 5, 5).ok());
  // The click has been sent but not yet handled: the program answers when the clock next moves,
  // and the tip changes only then.
  EXPECT_EQ(w.shell.tray->list()[0].tip, "QQ");
  w.clock.advance(1ms);
  EXPECT_EQ(w.shell.tray->list()[0].tip, "QQ (right click)");
}

// Requests, clicks, lists and ticks from their own threads, as the tray window, the command
// workers and the sweep do; TSan checks the locking.
TEST(Tray, RequestsClicksAndTicksFromSeveralThreads) {
  TrayWorld w;
  const win::Hwnd h = w.program("busy.exe");
  // Shared by three threads without a lock, so it has to be atomic.
  std::atomic<bool> done{false};
  std::thread clicks([&] {
    while (!done) {
      // The icon may be deleted between the list and the click, so a refused click is normal and
      // its result is dropped.
      for (const auto& icon : w.shell.tray->list()) (void)w.shell.tray->click(icon.id, "left", false, 1, 1);
      (void)dispatch(w.shell, "tray_list", Json::object());
    }
  });
  std::thread ticks([&] {
    while (!done) w.shell.tray->tick();
  });
  for (std::uint32_t i = 0; i < 300; ++i) {
    (void)w.add(h, i % 7, 4);
    (void)w.balloon(h, i % 7, "b" + std::to_string(i));
    NotifyRequest del;
    del.message = nim::remove;
    // Deletes a uid four rounds after it was added: uid 0 is added in round 0 and deleted in round
    // 4. A few icons are thus alive for the other threads while the set keeps changing.
    del.uid = (i + 3) % 7;
    (void)w.send(h, del);
  }
  // Must come before the joins, or both loops would run forever. No fatal assertion may stand
  // between starting and joining the threads: leaving the test with a joinable thread ends the
  // whole program.
  done = true;
  clicks.join();
  ticks.join();
  // Deletes what the last rounds left behind. Some of the seven are gone already, and their answer
  // of 0 is ignored.
  for (std::uint32_t uid = 0; uid < 7; ++uid) {
    NotifyRequest del;
    del.message = nim::remove;
    del.uid = uid;
    (void)w.send(h, del);
  }
  EXPECT_TRUE(w.shell.tray->list().empty());
}

}  // namespace
}  // namespace lumenor::tray
