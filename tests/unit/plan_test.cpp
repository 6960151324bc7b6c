/*
 * The tests treat window layout as two separate halves. The first is a plan: a scene, made of the
 * page, slots, windows and main window, goes in, and an ordered list of steps comes out without
 * any window being touched, so most tests are tables of scenes and expected steps. The second half
 * carries out such a list on a simulated desktop, and the last test compares the recorded window
 * calls. The layout pass may move, show and reorder windows, while the sweep only puts away what
 * should not be visible and restores what was minimised. The order of the steps is part of the
 * result, because it decides which window ends on top.
 */
#include "window_manager/plan.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/fake_host.h"

namespace lumenor {
namespace wm {
// GoogleTest finds this function through the namespace of its argument, so it has to stay in wm
// beside Op. Without it a failed comparison would print raw bytes.
void PrintTo(const Op& op, std::ostream* out) {
  *out << "{step " << int(op.step) << ", " << op.window << ", {" << op.rect.x << ", " << op.rect.y << ", "
       << op.rect.w << ", " << op.rect.h << "}}";
}
}  // namespace wm

namespace {

using namespace win;
using wm::Op;
using wm::Ops;
using wm::Pass;
using wm::Step;

constexpr Hwnd kWindow = 100, kMain = 1;
// The four slots all differ, so a window sent to another kind's slot fails the comparison. The two
// chat halves meet at x = 960.
const SlotRect kIdeRect{0, 40, 1920, 1040}, kWeChatRect{0, 40, 960, 1040}, kQqRect{960, 40, 960, 1040},
    kWeComRect{10, 40, 1900, 1040};

// Starts every scene with all slots reported and a main window present; a test then changes only
// the fields it is about.
wm::Scene scene_on(Page page, bool im_full) {
  wm::Scene s;
  s.page = page;
  s.im_full = im_full;
  s.rects = {{"ide", kIdeRect}, {"wechat", kWeChatRect}, {"qq", kQqRect}, {"wecom", kWeComRect}};
  s.main = kMain;
  return s;
}

// Keeps the order of the steps but drops those for other windows, above all the main window's,
// which vary with the page and have their own test.
Ops for_window(const Ops& ops, Hwnd h) {
  Ops out;
  std::copy_if(ops.begin(), ops.end(), std::back_inserter(out), [h](const Op& op) { return op.window == h; });
  return out;
}

// What happens to one window: parked, hidden, left alone, raised where it stands, moved to
// its slot and shown, or restored when minimised.
enum Expect { P, H, N, R, S, U };

Ops expected(Expect e, SlotKind kind) {
  // Only a move uses the slot, and the tables expect moves only for the three chat kinds, so it
  // does no harm that other kinds fall through to the WeChat slot.
  const SlotRect slot = kind == SlotKind::qq ? kQqRect : kind == SlotKind::we_com ? kWeComRect : kWeChatRect;
  switch (e) {
    case P:
      return {{Step::park, kWindow}};
    case H:
      return {{Step::hide, kWindow}};
    case N:
      return {};
    case R:
      return {{Step::raise, kWindow}};
    case S:
      return {{Step::move_to, kWindow, slot}, {Step::show, kWindow}};
    case U:
      return {{Step::unminimise, kWindow}};
  }
  return {};
}

struct Column {
  Page page;
  bool im_full;
};
// Pages 1, 2, 3 split, 3 full, 4 and a custom page; then the others again with the IM view
// left full, as it stays when another page is shown.
constexpr Column kColumns[] = {{1, false}, {2, false}, {3, false}, {3, true}, {4, false},
                               {5, false}, {1, true},  {2, true},  {4, true}, {5, true}};

TEST(Plan, EachKindOfManagedWindowOnEachPage) {
  struct Row {
    SlotKind kind;
    Pass pass;
    // One expectation for each entry of kColumns, in the same order. A new column needs a new
    // letter in every row.
    Expect on[std::size(kColumns)];
  };
  // Chat windows appear only on page 3: WeChat and QQ when it is split, WeCom when it is full.
  // Desktop applications appear on page 4 only. The last four columns repeat pages 1, 2, 4 and 5
  // with the same results, which shows that a leftover full view matters on page 3 alone. Custom
  // windows get no step in any column.
  const Row rows[] = {
      {SlotKind::terminal, Pass::layout, {P, P, P, P, P, P, P, P, P, P}},
      {SlotKind::ide, Pass::layout, {P, P, P, P, P, P, P, P, P, P}},
      {SlotKind::we_chat, Pass::layout, {P, P, S, P, P, P, P, P, P, P}},
      {SlotKind::qq, Pass::layout, {P, P, S, P, P, P, P, P, P, P}},
      {SlotKind::we_com, Pass::layout, {P, P, P, S, P, P, P, P, P, P}},
      {SlotKind::desktop_app, Pass::layout, {H, H, H, H, R, H, H, H, R, H}},
      {SlotKind::custom, Pass::layout, {N, N, N, N, N, N, N, N, N, N}},
      // The sweep only brings a shown window back from a minimise and leaves the z-order alone.
      {SlotKind::terminal, Pass::sweep, {P, P, P, P, P, P, P, P, P, P}},
      {SlotKind::ide, Pass::sweep, {P, P, P, P, P, P, P, P, P, P}},
      {SlotKind::we_chat, Pass::sweep, {P, P, U, P, P, P, P, P, P, P}},
      {SlotKind::qq, Pass::sweep, {P, P, U, P, P, P, P, P, P, P}},
      {SlotKind::we_com, Pass::sweep, {P, P, P, U, P, P, P, P, P, P}},
      {SlotKind::desktop_app, Pass::sweep, {H, H, H, H, N, H, H, H, N, H}},
      {SlotKind::custom, Pass::sweep, {N, N, N, N, N, N, N, N, N, N}},
  };
  for (const Row& row : rows) {
    for (std::size_t c = 0; c < std::size(kColumns); ++c) {
      wm::Scene s = scene_on(kColumns[c].page, kColumns[c].im_full);
      // The 3 stays the same for every kind, also for a desktop application that is expected on
      // page 4, so the result has to follow the kind and not this number.
      s.current.managed = {{"k", kWindow, row.kind, 3, 0}};
      EXPECT_EQ(for_window(wm::plan(s, row.pass), kWindow), expected(row.on[c], row.kind))
          << slot_kind_name(row.kind) << " on page " << int(kColumns[c].page)
          << (kColumns[c].im_full ? " full" : "") << (row.pass == Pass::sweep ? ", sweep" : ", layout");
    }
  }
}

TEST(Plan, OnlyTheActiveIdeOnTheIdePageIsShown) {
  struct Row {
    Page page;
    Pass pass;
    // Layout places the IDE window, size included, whereas chat windows are only moved to their
    // slot.
    Ops active;  // for the active instance; the others are parked in every row
  };
  const Row rows[] = {
      {page::ide, Pass::layout, {{Step::place, 11, kIdeRect}, {Step::show, 11}}},
      {page::ide, Pass::sweep, {{Step::unminimise, 11}}},
      {page::dashboard, Pass::layout, {{Step::park, 11}}},
      {page::im, Pass::sweep, {{Step::park, 11}}},
      {6, Pass::layout, {{Step::park, 11}}},
  };
  for (const Row& row : rows) {
    wm::Scene s = scene_on(row.page, false);
    s.current.ides = {10, 11, 12};
    // An index into ides and not a handle: 1 picks window 11 from {10, 11, 12}.
    s.current.active_ide = 1;
    const Ops ops = wm::plan(s, row.pass);
    EXPECT_EQ(for_window(ops, 11), row.active) << int(row.page);
    EXPECT_EQ(for_window(ops, 10), (Ops{{Step::park, 10}})) << int(row.page);
    EXPECT_EQ(for_window(ops, 12), (Ops{{Step::park, 12}})) << int(row.page);
  }
}

TEST(Plan, AWindowWhoseSlotIsNotReportedIsShownWhereItStandsOrBackOnScreen) {
  struct Row {
    SlotKind kind;
    Page page;
    bool im_full;
  };
  for (const Row& row : {Row{SlotKind::we_chat, page::im, false}, Row{SlotKind::qq, page::im, false},
                         Row{SlotKind::we_com, page::im, true}}) {
    wm::Scene s = scene_on(row.page, row.im_full);
    // No slot is known, as before the page has reported its layout. The window must still become
    // visible, so it is brought back from its parked position and then shown.
    s.rects.clear();
    s.current.managed = {{"k", kWindow, row.kind, 3, 0}};
    EXPECT_EQ(for_window(wm::plan(s, Pass::layout), kWindow),
              (Ops{{Step::unpark, kWindow}, {Step::show, kWindow}}))
        << slot_kind_name(row.kind);
  }
  wm::Scene s = scene_on(page::ide, false);
  // A slot is reported, but not the one for the IDE, so having some slots must not count as having
  // the right one.
  s.rects = {{"wechat", kWeChatRect}};
  s.current.ides = {kWindow};
  // The scene has no managed windows, so the IDE's steps come last, after the one for the main
  // window.
  EXPECT_EQ(wm::plan(s, Pass::layout).back(), (Op{Step::show, kWindow}));
  EXPECT_EQ(for_window(wm::plan(s, Pass::layout), kWindow),
            (Ops{{Step::unpark, kWindow}, {Step::show, kWindow}}));
}

// The windows of a workspace that is not shown, and of every workspace while the main
// window is minimised.
TEST(Plan, WorkspacesNotShownAreParkedOrHidden) {
  // One window of each treatment: the desktop application is hidden, the chat windows are parked
  // and the custom one, 22, is left out. Both IDE windows are parked, since the active one gets no
  // exception in a workspace that is not shown.
  wm::WorkspaceWindows away;
  away.managed = {{"desktop-1", 20, SlotKind::desktop_app, 4, 1},
                  {"qq-0", 21, SlotKind::qq, 3, 1},
                  {"custom-5", 22, SlotKind::custom, 5, 1},
                  {"wecom-0", 23, SlotKind::we_com, 3, 1}};
  away.ides = {24, 25};
  away.active_ide = 1;
  const Ops put_away = {
      {Step::hide, 20}, {Step::park, 21}, {Step::park, 23}, {Step::park, 24}, {Step::park, 25}};
  EXPECT_EQ(wm::put_away(away), put_away);

  for (const Column& column : kColumns) {
    for (Pass pass : {Pass::layout, Pass::sweep}) {
      wm::Scene s = scene_on(column.page, column.im_full);
      s.others = {away, away};
      const Ops ops = wm::plan(s, pass);
      // Two absent workspaces with five steps each fill the first ten places of the plan, on every
      // page and in both passes, before any step for the main window.
      const Ops first(ops.begin(), ops.begin() + 10);
      Ops twice = put_away;
      twice.insert(twice.end(), put_away.begin(), put_away.end());
      EXPECT_EQ(first, twice) << "page " << int(column.page) << " comes after the others are put away";
    }
  }

  wm::Scene s = scene_on(page::desktop, false);
  // With the main window minimised, even the current workspace is put away. The page and
  // was_custom_page are chosen so that a raise and a foreground step would otherwise follow, which
  // shows that they are left out.
  s.main_minimised = true;
  s.was_custom_page = true;
  s.current = away;
  EXPECT_EQ(wm::plan(s, Pass::layout), put_away) << "no z-order change, nothing shown";
  // The sweep does not look at the main window.
  EXPECT_EQ(for_window(wm::plan(s, Pass::sweep), 20), Ops{});
}

TEST(Plan, MainWindowOrderFollowsThePageAndTheCustomProgram) {
  struct Row {
    Page page;
    bool was_custom;
    // Without a value there is no main window yet. The raise or lower step is still planned, with
    // handle 0, so that the flag for its position is kept up to date.
    std::optional<Hwnd> main;
    std::optional<Hwnd> front;
    Ops first;
  };
  // The main window is raised unless a custom program is in front; then that program gets the
  // foreground first and the main window goes down behind it. Coming from a custom page adds a
  // foreground step for the main window, but not when there is none, as in the third row. Page 6
  // without a program in front is treated like a built-in page.
  const Row rows[] = {
      {page::dashboard, false, kMain, std::nullopt, {{Step::raise_main, kMain}}},
      {page::desktop, true, kMain, std::nullopt, {{Step::raise_main, kMain}, {Step::foreground, kMain}}},
      {page::im, true, std::nullopt, std::nullopt, {{Step::raise_main, 0}}},
      {5, false, kMain, 77, {{Step::foreground, 77}, {Step::lower_main, kMain}}},
      {5, true, kMain, 77, {{Step::foreground, 77}, {Step::lower_main, kMain}}},
      {6, false, kMain, std::nullopt, {{Step::raise_main, kMain}}},
      {5, false, std::nullopt, 77, {{Step::foreground, 77}, {Step::lower_main, 0}}},
  };
  for (const Row& row : rows) {
    wm::Scene s = scene_on(row.page, false);
    s.main = row.main;
    s.was_custom_page = row.was_custom;
    s.custom_front = row.front;
    // One IDE window, parked on all these pages, marks where the main window's steps end. In the
    // sweep its step stands alone, so the sweep does not touch the main window's order.
    s.current.ides = {30};
    EXPECT_EQ(wm::plan(s, Pass::layout), [&] {
      Ops all = row.first;
      all.push_back({Step::park, 30});
      return all;
    }()) << int(row.page);
    EXPECT_EQ(wm::plan(s, Pass::sweep), (Ops{{Step::park, 30}})) << int(row.page);
  }
}

// IDE windows are laid out before the managed ones, so the shown chat windows end on top;
// the sweep goes the other way round.
TEST(Plan, OrderOfTheSteps) {
  wm::Scene s = scene_on(page::im, false);
  s.current.managed = {{"qq-0", 40, SlotKind::qq, 3, 0}, {"desktop-1", 41, SlotKind::desktop_app, 4, 0}};
  s.current.ides = {42};
  // The parked IDE window 42 comes before the chat window 40 is shown, and the managed windows
  // follow in the order of their list.
  EXPECT_EQ(wm::plan(s, Pass::layout), (Ops{{Step::raise_main, kMain},
                                            {Step::park, 42},
                                            {Step::move_to, 40, kQqRect},
                                            {Step::show, 40},
                                            {Step::hide, 41}}));
  EXPECT_EQ(wm::plan(s, Pass::sweep), (Ops{{Step::unminimise, 40}, {Step::hide, 41}, {Step::park, 42}}));
}

// Unlike put_away, which parks most kinds, this hides every window with a real hide, chat and IDE
// windows included. Only the custom window, 51, gets no step.
TEST(Plan, HideAllSparesOnlyCustomPageInstances) {
  wm::WorkspaceWindows ws;
  ws.managed = {{"a", 50, SlotKind::terminal, 1, 0}, {"b", 51, SlotKind::custom, 5, 0},
                {"c", 52, SlotKind::we_com, 3, 0},   {"d", 53, SlotKind::desktop_app, 4, 0},
                {"e", 54, SlotKind::ide, 2, 0},      {"f", 55, SlotKind::we_chat, 3, 0}};
  ws.ides = {56};
  EXPECT_EQ(wm::hide_all(ws), (Ops{{Step::hide, 50},
                                   {Step::hide, 52},
                                   {Step::hide, 53},
                                   {Step::hide, 54},
                                   {Step::hide, 55},
                                   {Step::hide, 56}}));
}

TEST(Plan, DesktopApplicationsCascadeFromTheCorner) {
  struct Row {
    std::size_t n;
    std::optional<WindowSize> client;
    SlotRect rect;
  };
  // Each application starts 40 pixels further right and down, beginning again after six: the
  // sixth, n = 5, is at 200 and the seventh, n = 6, is back at 0. The size is 60% of the client's
  // width and 80% of its height, so 1920 x 1080 gives 1152 x 864. For 100 x 100 that would be 60 x
  // 80, and the minimum applies. With no client size the result is that of 1280 x 800.
  const Row rows[] = {
      {0, std::nullopt, {0, 0, 768, 640}},
      {1, WindowSize{1920, 1080}, {40, 40, 1152, 864}},
      {5, WindowSize{1920, 1080}, {200, 200, 1152, 864}},
      {6, WindowSize{1920, 1080}, {0, 0, 1152, 864}},  // wraps after six
      {7, WindowSize{100, 100}, {40, 40, 320, 240}},   // never smaller than 320 x 240
  };
  for (const Row& row : rows) EXPECT_EQ(wm::cascade(row.n, row.client), row.rect) << row.n;
}

TEST(Apply, EachStepIsItsWindowCalls) {
  test::SimWorld w;
  const Hwnd main = w.main_window();
  const Hwnd a = w.app("a"), b = w.app("b");
  // Window b has to be minimised first, or its unminimise step would do nothing, as it does for a.
  w.desktop.show_window(b, win::sw::minimize);
  w.desktop.set_foreground_window(main);
  // Forgets the calls of the preparation, so that the lists below hold only what apply did.
  w.desktop.clear_calls();
  // The steps run in the order given, and main_lowered is the shell's own flag that they share.
  // The first lower_main sets it, the second finds it set and does nothing, raise_main with handle
  // 0 clears it, and so the last lower_main acts again.
  wm::apply(w.desktop, w.shell.main_lowered,
            {{Step::place, a, {1, 2, 3, 4}},
             {Step::move_to, a, {5, 6, 7, 8}},
             {Step::show, a},
             {Step::raise, a},
             {Step::hide, a},
             {Step::park, a},
             {Step::unminimise, a},  // not minimised: nothing
             {Step::unminimise, b},
             {Step::lower_main, main},
             {Step::lower_main, main},  // already down: nothing
             {Step::raise_main, 0},     // no main window yet: only the flag
             {Step::lower_main, main},
             {Step::foreground, a}});
  using Calls = std::vector<sim::SimCall>;
  // The first number is the place in the z-order, 0 for the top and 1 for the bottom. The last
  // holds the SetWindowPos flags: 0x10 does not activate, 0x01 keeps the size, 0x02 keeps the
  // position, 0x40 shows. So move_to passes 5 and 6 but drops the 7 and 8, and park puts the
  // window at the bottom, far off the screen, with its size unchanged.
  EXPECT_EQ(w.calls_for(a), (Calls{{"SetWindowPos", a, {0, 1, 2, 3, 4, 0x10}},
                                   {"SetWindowPos", a, {0, 5, 6, 0, 0, 0x11}},
                                   {"ShowWindow", a, {win::sw::show_no_activate}},
                                   {"SetWindowPos", a, {0, 0, 0, 0, 0, 0x53}},
                                   {"ShowWindow", a, {win::sw::hide}},
                                   {"SetWindowPos", a, {1, -32000, -32000, 0, 0, 0x11}},
                                   {"SetForegroundWindow", a, {}}}));
  EXPECT_EQ(w.calls_for(b), (Calls{{"ShowWindow", b, {win::sw::restore}}}));
  // Two calls for three lower_main steps, since the middle one found the window already down.
  EXPECT_EQ(w.calls_for(main), (Calls{{"SetWindowPos", main, {1, 0, 0, 0, 0, 0x13}},
                                      {"SetWindowPos", main, {1, 0, 0, 0, 0, 0x13}}}));
  EXPECT_TRUE(w.shell.main_lowered.load());
  // The main window had the foreground before, so this can only come from the last step.
  EXPECT_EQ(w.desktop.foreground_window(), a);
}

}  // namespace
}  // namespace lumenor
