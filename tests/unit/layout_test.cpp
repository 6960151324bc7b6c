#include <gtest/gtest.h>

#include <algorithm>

#include "app/command_table.h"
#include "support/fake_host.h"
#include "window_manager/layout.h"
#include "window_manager/primitives.h"

namespace lumenor {
namespace {

using namespace win;

// One of each kind of window in the current workspace, with slots reported for all of them.
struct Desk : test::SimWorld {
  Desk() {
    main = main_window();
    ws = shell.state.current();
    ide0 = app("ide 0", "Code.exe");
    ide1 = app("ide 1", "Code.exe");
    // With active at 1, ide1 is the instance page 2 shows and ide0 stays parked.
    ws->ide_instances.set({{{"a", std::nullopt, ide0, 0}, {"b", std::nullopt, ide1, 0}}, 1});
    wechat0 = app("WeChat", "Weixin.exe");
    wechat1 = app("WeChat 2", "Weixin.exe");
    qq = app("QQ", "QQ.exe");
    wecom = app("WeCom", "WXWork.exe");
    desktop_app = app("Notes", "notes.exe");
    terminal = app("term", "term.exe");
    custom = app("custom", "custom.exe");
    manage(wechat0, SlotKind::we_chat, "wechat-0", 3);
    manage(wechat1, SlotKind::we_chat, "wechat-1", 3);
    manage(qq, SlotKind::qq, "qq-0", 3);
    manage(wecom, SlotKind::we_com, "wecom-0", 3);
    manage(desktop_app, SlotKind::desktop_app, "desktop-1", 4);
    manage(terminal, SlotKind::terminal, "t", 1);
    manage(custom, SlotKind::custom, "custom-5", 5);
    report(R"([{"id":"ide","rect":{"x":0,"y":40,"w":1920,"h":1040},"kind":"ide","page":2},
               {"id":"wechat","rect":{"x":0,"y":40,"w":960,"h":1040},"kind":"we_chat","page":3},
               {"id":"qq","rect":{"x":960,"y":40,"w":960,"h":1040},"kind":"qq","page":3},
               {"id":"wecom","rect":{"x":0,"y":40,"w":1920,"h":1040},"kind":"we_com","page":3}])");
    // Runs the pass queued by the report, so that it cannot mix with a test's own.
    host.run_main();
  }
  // Kept out of the constructor's body because a fatal assertion needs a function returning void.
  void report(const char* rects) {
    ASSERT_TRUE(dispatch(shell, "report_slot_rects", {{"rects", Json::parse(rects)}}).ok);
  }
  // Writes the state directly and runs the pass at once, without the queue. Records are cleared
  // first, so calls_for() afterwards holds this pass alone.
  void show_page(std::uint8_t page, bool im_full = false) {
    ws->current_page.set(page);
    ws->im_view.set(im_full);
    desktop.clear_calls();
    wm::layout_pass(shell);
  }
  std::tuple<int, int, int, int> rect(Hwnd h) {
    const auto w = desktop.window(h);
    return {w.x, w.y, w.width, w.height};
  }
  bool visible(Hwnd h) { return desktop.is_window_visible(h); }

  WorkspaceRef ws;
  Hwnd main, ide0, ide1, wechat0, wechat1, qq, wecom, desktop_app, terminal, custom;
};

TEST(LayoutPass, ShowsExactlyTheCurrentPagesWindows) {
  Desk d;
  d.show_page(1);
  for (Hwnd h : {d.ide0, d.ide1, d.wechat0, d.wechat1, d.qq, d.wecom, d.terminal}) EXPECT_TRUE(d.parked(h));
  EXPECT_FALSE(d.visible(d.desktop_app));
  EXPECT_TRUE(d.calls_for(d.custom).empty());

  d.show_page(2);
  EXPECT_EQ(d.rect(d.ide1), std::make_tuple(0, 40, 1920, 1040));
  EXPECT_EQ(d.calls_for(d.ide1),
            (std::vector<sim::SimCall>{{"SetWindowPos", d.ide1, {0, 0, 40, 1920, 1040, 0x10}},
                                       {"ShowWindow", d.ide1, {win::sw::show_no_activate}}}));
  EXPECT_TRUE(d.parked(d.ide0));

  d.show_page(3);  // split: the chat windows go to their slots' corners and keep their size
  EXPECT_EQ(d.rect(d.wechat0), std::make_tuple(0, 40, 640, 480));
  EXPECT_EQ(d.rect(d.wechat1), std::make_tuple(0, 40, 640, 480));
  EXPECT_EQ(d.rect(d.qq), std::make_tuple(960, 40, 640, 480));
  EXPECT_EQ(d.calls_for(d.qq),
            (std::vector<sim::SimCall>{{"SetWindowPos", d.qq, {0, 960, 40, 0, 0, 0x11}},
                                       {"ShowWindow", d.qq, {win::sw::show_no_activate}}}));
  EXPECT_TRUE(d.parked(d.wecom));
  EXPECT_TRUE(d.parked(d.ide1));

  d.show_page(3, true);  // full: the reverse
  EXPECT_EQ(d.rect(d.wecom), std::make_tuple(0, 40, 640, 480));
  for (Hwnd h : {d.wechat0, d.wechat1, d.qq}) EXPECT_TRUE(d.parked(h));

  d.show_page(4);
  EXPECT_TRUE(d.visible(d.desktop_app));
  EXPECT_EQ(d.rect(d.desktop_app), std::make_tuple(100, 100, 640, 480));
  EXPECT_EQ(d.calls_for(d.desktop_app),
            (std::vector<sim::SimCall>{{"SetWindowPos", d.desktop_app, {0, 0, 0, 0, 0, 0x53}}}));
  EXPECT_EQ(d.desktop.enum_windows().front(), d.desktop_app);
  EXPECT_TRUE(d.parked(d.terminal));
  EXPECT_TRUE(d.calls_for(d.custom).empty());

  d.show_page(1);
  EXPECT_FALSE(d.visible(d.desktop_app));
}

TEST(LayoutPass, ParksAtTheVirtualScreenOriginOffset) {
  sim::SimDesktop shifted({.width = 1920, .height = 1080, .virtual_x = -1280, .virtual_y = -200});
  const Hwnd h = shifted.open({.title = "x", .style = win::ws::visible, .width = 300, .height = 200});
  wm::park(shifted, h);
  EXPECT_EQ(shifted.calls().back(), (sim::SimCall{"SetWindowPos", h, {1, -33280, -32200, 0, 0, 0x11}}));
  EXPECT_TRUE(shifted.is_window_visible(h));
  EXPECT_EQ(shifted.window(h).width, 300);
}

TEST(LayoutPass, UnreportedSlotShowsTheWindowWhereItStands) {
  test::SimWorld w;
  const Hwnd ide = w.app("ide", "Code.exe");
  const Hwnd chat = w.app("chat", "Weixin.exe");
  auto ws = w.shell.state.current();
  ws->ide_instances.set({{{"a", std::nullopt, ide, 0}}});
  w.manage(chat, SlotKind::we_chat, "wechat-0", 3);
  ws->current_page.set(3);
  wm::layout_pass(w.shell);
  EXPECT_EQ(w.calls_for(chat),
            (std::vector<sim::SimCall>{{"ShowWindow", chat, {win::sw::show_no_activate}}}));
  EXPECT_EQ(w.desktop.window(chat).x, 100);
  ws->current_page.set(2);
  w.desktop.clear_calls();
  wm::layout_pass(w.shell);
  // Parked on page 3, it comes back to the screen's corner rather than showing off it.
  EXPECT_EQ(w.calls_for(ide), (std::vector<sim::SimCall>{{"SetWindowPos", ide, {0, 0, 0, 0, 0, 0x15}},
                                                         {"ShowWindow", ide, {win::sw::show_no_activate}}}));
}

TEST(LayoutPass, MinimisedMainWindowParksEveryWorkspace) {
  Desk d;
  auto other = d.add_workspace(1, "two");
  const Hwnd elsewhere = d.app("elsewhere");
  d.manage(elsewhere, SlotKind::desktop_app, "desktop-2", 4, other);
  d.desktop.show_window(d.main, win::sw::minimize);
  d.shell.main_lowered.store(true);
  d.show_page(4);
  EXPECT_FALSE(d.visible(d.desktop_app));
  EXPECT_FALSE(d.visible(elsewhere));
  EXPECT_TRUE(d.parked(d.ide1));
  EXPECT_TRUE(d.calls_for(d.main).empty());  // no z-order change
  EXPECT_TRUE(d.shell.main_lowered.load());  // and no flag change
}

TEST(LayoutPass, OtherWorkspacesArePutAway) {
  Desk d;
  auto other = d.add_workspace(1, "two");
  const Hwnd app = d.app("app"), chat = d.app("chat"), ide = d.app("ide"), custom = d.app("custom");
  d.manage(app, SlotKind::desktop_app, "desktop-9", 4, other);
  d.manage(chat, SlotKind::qq, "qq-0", 3, other);
  d.manage(custom, SlotKind::custom, "custom-5", 5, other);
  other->ide_instances.set({{{"i", std::nullopt, ide, 1}}});
  // Page 4 shows desktop apps, but for the current workspace alone: the other one's app is hidden
  // and its chat and IDE windows are parked.
  d.show_page(4);
  EXPECT_FALSE(d.visible(app));
  EXPECT_TRUE(d.parked(chat));
  EXPECT_TRUE(d.parked(ide));
  EXPECT_TRUE(d.calls_for(custom).empty());
}

TEST(LayoutPass, MainWindowZOrderOnlyThroughTheLoweredFlag) {
  Desk d;
  d.show_page(1);
  EXPECT_TRUE(d.calls_for(d.main).empty());  // raising while not lowered sends nothing

  // A custom page with a live active instance: it takes the foreground, the main window goes down.
  d.ws->custom_instances.set({{5, {{d.custom}}}});
  d.show_page(5);
  EXPECT_EQ(d.desktop.foreground_window(), d.custom);
  // Insert-after 1 is the bottom, and 0x13 leaves size, position and activation as they are.
  EXPECT_EQ(d.calls_for(d.main),
            (std::vector<sim::SimCall>{{"SetWindowPos", d.main, {1, 0, 0, 0, 0, 0x13}}}));
  // Below every window on screen; only parked windows lie lower.
  const auto z = d.desktop.enum_windows();
  EXPECT_TRUE(std::all_of(std::find(z.begin(), z.end(), d.main) + 1, z.end(),
                          [&](Hwnd h) { return d.desktop.window(h).x == -32000; }));

  // Back on a built-in page: raised and brought to the foreground once.
  d.show_page(1);
  EXPECT_EQ(d.desktop.foreground_window(), d.main);
  EXPECT_EQ(d.calls_for(d.main), (std::vector<sim::SimCall>{{"SetWindowPos", d.main, {0, 0, 0, 0, 0, 0x13}},
                                                            {"SetForegroundWindow", d.main, {}}}));
  // The raise has cleared the lowered flag, so the next built-in page leaves another window in
  // front where it is.
  d.desktop.set_foreground_window(d.custom);
  d.show_page(2);
  EXPECT_TRUE(d.calls_for(d.main).empty());
  EXPECT_EQ(d.desktop.foreground_window(), d.custom);
}

TEST(LayoutPass, CustomPageWithoutALiveInstanceKeepsTheShellOnTop) {
  Desk d;
  // Page 5 holds a window that is destroyed next, and page 6 a one-item list with active 1, one
  // past its end. Neither gives an instance to bring forward, so the main window must not go down.
  d.ws->custom_instances.set({{5, {{d.custom}}}, {6, {{d.custom}, 1}}});
  d.desktop.destroy(d.custom);
  d.show_page(5);
  EXPECT_TRUE(d.calls_for(d.main).empty());
  EXPECT_NE(d.desktop.foreground_window(), d.custom);
  d.show_page(6);  // index out of range
  d.show_page(7);  // no list at all
  EXPECT_TRUE(d.calls_for(d.main).empty());

  // This window is alive, but its title marks an input method helper, which must not be taken for
  // the page's own window.
  const Hwnd ime = d.app("Default IME");
  d.ws->custom_instances.set({{5, {{ime}}}});
  d.show_page(5);
  EXPECT_NE(d.desktop.foreground_window(), ime);
}

// With the UI in the system browser's window the page's coordinates are not the screen's: the
// windows are shown where they stand, none is moved onto a slot, and one parked by another page
// comes back to the screen's corner.
TEST(LayoutPass, WithTheUiInTheSystemBrowserNoWindowIsPlacedOnASlot) {
  for (const bool unplaceable : {false, true}) {
    test::SimWorld w;
    const Hwnd ide = w.app("ide");
    w.shell.state.current()->ide_instances.set({{{"i", std::nullopt, ide, 0}}});
    w.shell.state.current()->current_page.set(page::ide);
    w.shell.state.current()->slot_rects.lock()->insert_or_assign(
        "ide", SlotReport{"ide", {10, 143, 800, 600}, SlotKind::ide, 2});
    w.shell.slots_unplaceable = unplaceable;
    const auto before = w.desktop.window_rect(ide);
    wm::layout_pass(w.shell);
    EXPECT_EQ(w.desktop.window_rect(ide),
              unplaceable ? before : std::optional<WindowRect>(WindowRect{10, 143, 800, 600}))
        << unplaceable;
    EXPECT_TRUE(w.desktop.is_window_visible(ide));
    // Parked by another page, it comes back on screen, not lost off it.
    w.shell.state.current()->current_page.set(page::dashboard);
    wm::layout_pass(w.shell);
    ASSERT_LE(w.desktop.window_rect(ide)->x, -30000);
    w.shell.state.current()->current_page.set(page::ide);
    wm::layout_pass(w.shell);
    const auto back = w.desktop.window_rect(ide);
    EXPECT_EQ(back, unplaceable ? std::optional<WindowRect>(WindowRect{0, 0, before->width, before->height})
                                : std::optional<WindowRect>(WindowRect{10, 143, 800, 600}))
        << unplaceable;
  }
}

// No borrowing of the foreground thread's input (it makes the call wait for that thread), and
// a hung window is not asked: with a hung program in front the call is one SetForegroundWindow.
TEST(BringToForeground, AsksOnlyAWindowThatAnswersAndBorrowsNoInput) {
  test::SimWorld w;
  const Hwnd a = w.app("a"), b = w.app("b");
  w.desktop.set_foreground_window(a);
  w.desktop.hang(a);
  w.desktop.clear_calls();
  EXPECT_TRUE(wm::bring_to_foreground(w.desktop, b));
  EXPECT_EQ(w.desktop.calls(), (std::vector<sim::SimCall>{{"SetForegroundWindow", b, {}}}));
  w.desktop.clear_calls();
  EXPECT_TRUE(wm::bring_to_foreground(w.desktop, b));
  EXPECT_TRUE(w.desktop.calls().empty());
  EXPECT_FALSE(wm::bring_to_foreground(w.desktop, 0xDEAD));
  EXPECT_FALSE(wm::bring_to_foreground(w.desktop, a));  // hung itself
  EXPECT_TRUE(w.desktop.calls().empty());
  w.desktop.resume(a);
}

TEST(InputMethodTitles, AreRecognisedInAnyCase) {
  for (const char* t : {"MSCTFIME UI", "Default IME", "ime", "IME"})
    EXPECT_TRUE(wm::is_input_method_title(t)) << t;
  // The whole title has to match: time and IME Settings contain the letters but do not count.
  for (const char* t : {"", "time", "IME Settings", "Notes"}) EXPECT_FALSE(wm::is_input_method_title(t)) << t;
}

TEST(ReportSlotRects, StoresInTheCurrentWorkspaceAndRequestsOnePass) {
  test::SimWorld w;
  auto other = w.add_workspace(1, "two");
  w.shell.state.current_workspace.set(1);
  ASSERT_TRUE(
      dispatch(w.shell, "report_slot_rects",
               {{"rects", Json::parse(R"([{"id":"qq","rect":{"x":1,"y":2,"w":3,"h":4},"kind":"qq","page":3},
                                                  {"id":"qq","rect":{"x":5,"y":6,"w":7,"h":8},"kind":"qq","page":3}])")}})
          .ok);
  // The id came twice in one report, and the later entry wins.
  EXPECT_EQ(other->slot_rects.lock()->at("qq").rect, (SlotRect{5, 6, 7, 8}));
  EXPECT_TRUE(w.shell.state.by_id(0)->slot_rects.lock()->empty());
  EXPECT_EQ(w.host.run_main(), 1u);

  // A bad entry anywhere stores nothing and requests nothing.
  const Result r =
      dispatch(w.shell, "report_slot_rects",
               {{"rects", Json::parse(R"([{"id":"ide","rect":{"x":1,"y":2,"w":3,"h":4},"kind":"ide","page":2},
                                 {"id":"x","rect":{"x":1,"y":2,"w":3,"h":4},"kind":"window","page":2}])")}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(other->slot_rects.lock()->count("ide"), 0u);
  EXPECT_EQ(w.host.run_main(), 0u);

  EXPECT_TRUE(dispatch(w.shell, "report_slot_rects", {{"rects", Json::array()}}).ok);
  EXPECT_EQ(w.host.run_main(), 1u);
}

// Ids leave the table only with their window, so a client inventing ids meets a bound; the
// ids already there can still be updated.
TEST(ReportSlotRects, RefusesWholeAReportThatWouldPassTheIdBound) {
  test::SimWorld w;
  // Ids s<from> to s<from + count - 1>, each named `times` times in a row (x: 0, 1, ...).
  auto report = [&](std::size_t from, std::size_t count, int x, int times = 1) {
    Json rects = Json::array();
    for (std::size_t i = from; i < from + count; ++i)
      for (int t = 0; t < times; ++t)
        rects.push_back({{"id", "s" + std::to_string(i)},
                         {"rect", {{"x", x + t}, {"y", 0}, {"w", 1}, {"h", 1}}},
                         {"kind", "ide"},
                         {"page", 2}});
    return dispatch(w.shell, "report_slot_rects", {{"rects", rects}});
  };
  const auto table = [&] { return w.shell.state.current()->slot_rects.get(); };
  ASSERT_TRUE(report(0, wm::kMaxSlotIds - 1, 0).ok);
  const Result over = report(wm::kMaxSlotIds - 1, 2, 0);
  EXPECT_EQ(over.error, "too many slot ids (limit 1024): nothing of this call was stored");
  EXPECT_EQ(table().size(), wm::kMaxSlotIds - 1);
  EXPECT_TRUE(report(wm::kMaxSlotIds - 1, 1, 0, 2).ok) << "up to the bound: a new id named twice counts once";
  EXPECT_EQ(table().size(), wm::kMaxSlotIds);
  EXPECT_EQ(table().at("s1023").rect.x, 1) << "the last naming holds";
  EXPECT_TRUE(report(0, wm::kMaxSlotIds, 7).ok) << "known ids are updated at the bound";
  EXPECT_EQ(table().at("s0").rect.x, 7);
  EXPECT_FALSE(report(wm::kMaxSlotIds, 1, 0).ok);
}

// A burst queues one pass; a request made while that pass runs queues the next, so the last
// change is always laid out. Passes go to the window thread: the main thread runs the UI.
TEST(RequestLayout, BurstsShareOnePassAndALateRequestGetsItsOwn) {
  test::SimWorld w;
  w.main_window();
  for (int i = 0; i < 50; ++i) wm::request_layout(w.shell);
  EXPECT_EQ(w.host.run_main(), 1u);
  EXPECT_EQ(w.host.posted_to_main(), 0u) << "passes run on the window thread, never the UI's";

  wm::request_layout(w.shell);
  // Runs after the queued pass has started: a pass of its own follows.
  w.host.post_main([&] { wm::request_layout(w.shell); });
  EXPECT_EQ(w.host.run_main(), 3u);
}

}  // namespace
}  // namespace lumenor
