/*
 * Checks of how top-level windows behave, written once against ScenarioDesktop so that the sim and
 * a real window system can be held to the same answers. A scenario opens its own windows, sends
 * requests through d.windows, lets them settle and reads the state back. Nearly all checks are
 * EXPECTs, so a scenario goes on after a failure; ASSERT guards the optionals that are
 * dereferenced next. window_scenarios() hands the functions out by name.
 */
#include "support/window_scenarios.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace lumenor::test {

namespace {

using namespace win;

constexpr OpenOptions kMinimised{true, false};
constexpr OpenOptions kIgnoresClose{false, true};
// Where a window opened with default options stands; the scenarios also use it as the place a
// window must come back to.
constexpr WindowRect kOpened{50, 60, 400, 300};
// clip_siblings is part of it because user32 adds that bit to such windows itself.
constexpr std::uint32_t kShownFramed = win::ws::overlapped_window | win::ws::visible | win::ws::clip_siblings;

std::uint32_t style(ScenarioDesktop& d, Hwnd h) { return window_bits(d.windows, h, win::gwl::style); }
std::uint32_t ex_style(ScenarioDesktop& d, Hwnd h) { return window_bits(d.windows, h, win::gwl::ex_style); }

// The given windows in z-order, top first; other programs' windows are left out.
std::vector<Hwnd> stacked(ScenarioDesktop& d, std::vector<Hwnd> ours) {
  const auto z = d.windows.enum_windows();
  // The position in the enumeration, which runs from the top down. Foreign windows only shift the
  // numbers: in x, b, y, a the depths are b = 1 and a = 3, so the answer is b, a. A window not
  // enumerated sorts last.
  const auto depth = [&](Hwnd h) { return std::find(z.begin(), z.end(), h) - z.begin(); };
  std::sort(ours.begin(), ours.end(), [&](Hwnd a, Hwnd b) { return depth(a) < depth(b); });
  return ours;
}

bool listed(ScenarioDesktop& d, Hwnd h) {
  const auto z = d.windows.enum_windows();
  return std::find(z.begin(), z.end(), h) != z.end();
}

void move(ScenarioDesktop& d, Hwnd h, Hwnd after, const WindowRect& r, std::uint32_t flags) {
  EXPECT_TRUE(d.windows.set_window_pos(h, after, r.x, r.y, r.width, r.height, flags));
  // The window belongs to another program, so a read made straight after the request could still
  // see the old state.
  d.settle(h);
}

void restack(ScenarioDesktop& d, Hwnd h, Hwnd after) {
  // The empty rectangle is never applied, as no_move and no_size make the call skip it.
  move(d, h, after, {}, win::swp::no_move | win::swp::no_size | win::swp::no_activate);
}

void opened_window_is_shown_framed_and_on_top(ScenarioDesktop& d) {
  const Hwnd a = d.open({}).window, b = d.open({}).window;
  EXPECT_TRUE(d.windows.is_window(a));
  EXPECT_EQ(style(d, a), kShownFramed);
  EXPECT_EQ(ex_style(d, a), win::ws_ex::app_window | win::ws_ex::window_edge);
  EXPECT_TRUE(d.windows.is_window_visible(a));
  EXPECT_FALSE(d.windows.is_iconic(a));
  EXPECT_EQ(d.windows.window_rect(a), kOpened);
  EXPECT_FALSE(d.windows.window_text(a).empty());
  // b was opened last, so it lies above a.
  EXPECT_EQ(stacked(d, {a, b}), (std::vector<Hwnd>{b, a}));
}

// The bits user32 derives itself (WS_CLIPSIBLINGS kept, WS_EX_WINDOWEDGE following the frame)
// are left out: the sim does not derive them.
void restyle_reads_back(ScenarioDesktop& d) {
  const Hwnd h = d.open({}).window;
  // The call answers with the value it replaced, which is why the old style is expected here.
  EXPECT_EQ(d.windows.set_window_long(h, win::gwl::style, win::ws::popup | win::ws::visible), kShownFramed);
  d.settle(h);
  EXPECT_EQ(style(d, h) & ~win::ws::clip_siblings, win::ws::popup | win::ws::visible);
  const auto ex_before = d.windows.set_window_long(h, win::gwl::ex_style, win::ws_ex::tool_window);
  ASSERT_TRUE(ex_before);
  EXPECT_EQ(*ex_before & ~win::ws_ex::window_edge, win::ws_ex::app_window);
  d.settle(h);
  // Needs no mask for window_edge: the frame went with the restyle above, and that bit follows the
  // frame. The write replaces the whole value, so app_window is gone too.
  EXPECT_EQ(ex_style(d, h), win::ws_ex::tool_window);
}

// Another program's window is shown asynchronously: the answer is whether the request was
// delivered, not the visibility before.
void show_and_hide_answer_whether_the_window_got_the_request(ScenarioDesktop& d) {
  const Hwnd h = d.open({}).window;
  EXPECT_TRUE(d.windows.show_window(h, win::sw::hide));
  d.settle(h);
  EXPECT_FALSE(d.windows.is_window_visible(h));
  // Hiding clears the visible bit and leaves the rest of the style alone.
  EXPECT_EQ(style(d, h), kShownFramed & ~win::ws::visible);
  EXPECT_TRUE(d.windows.is_window(h));
  EXPECT_TRUE(listed(d, h)) << "hidden windows are still enumerated";
  // The window is already hidden, yet the answer is true again, since it tells of delivery and not
  // of a change.
  EXPECT_TRUE(d.windows.show_window(h, win::sw::hide));
  d.settle(h);
  EXPECT_FALSE(d.windows.is_window_visible(h));
  EXPECT_TRUE(d.windows.show_window(h, win::sw::show_no_activate));
  d.settle(h);
  EXPECT_TRUE(d.windows.is_window_visible(h));
  EXPECT_EQ(d.windows.window_rect(h), kOpened);

  // The same hiding and showing by way of set_window_pos flags; the zeros are ignored because of
  // no_move and no_size.
  EXPECT_TRUE(d.windows.set_window_pos(h, win::insert_after::top, 0, 0, 0, 0,
                                       win::swp::no_move | win::swp::no_size | win::swp::hide_window));
  d.settle(h);
  EXPECT_FALSE(d.windows.is_window_visible(h));
  move(d, h, win::insert_after::top, {},
       win::swp::no_move | win::swp::no_size | win::swp::no_activate | win::swp::show_window);
  EXPECT_TRUE(d.windows.is_window_visible(h));
}

void minimised_windows_are_iconic_and_restore_to_their_place(ScenarioDesktop& d) {
  const Hwnd h = d.open({}).window;
  EXPECT_TRUE(d.windows.show_window(h, win::sw::show_min_no_active));
  d.settle(h);
  EXPECT_TRUE(d.windows.is_iconic(h));
  EXPECT_TRUE(d.windows.is_window_visible(h));
  // Minimising adds a bit and keeps the visible one, so a visible window is not always one the
  // user can see.
  EXPECT_EQ(style(d, h), kShownFramed | win::ws::minimize);
  const auto client = d.windows.client_size(h);
  ASSERT_TRUE(client);
  // A minimised window still has a client size, 0 by 0; only a window that is gone has none.
  EXPECT_EQ(std::make_pair(client->width, client->height), std::make_pair(0, 0));
  // Of the show commands tried here, show leaves a minimised window minimised, while restore and
  // show_no_activate bring it back.
  EXPECT_TRUE(d.windows.show_window(h, win::sw::show));
  d.settle(h);
  EXPECT_TRUE(d.windows.is_iconic(h)) << "showing keeps it minimised";
  EXPECT_TRUE(d.windows.show_window(h, win::sw::restore));
  d.settle(h);
  EXPECT_FALSE(d.windows.is_iconic(h));
  EXPECT_EQ(d.windows.window_rect(h), kOpened);

  // Started minimised, it has never been shown at its normal place, yet restoring must still put
  // it at kOpened.
  const Hwnd started = d.open(kMinimised).window;
  EXPECT_TRUE(d.windows.is_iconic(started));
  EXPECT_TRUE(d.windows.show_window(started, win::sw::show_no_activate));
  d.settle(started);
  EXPECT_FALSE(d.windows.is_iconic(started)) << "shown without activation, it is restored";
  EXPECT_EQ(d.windows.window_rect(started), kOpened);
}

void moves_and_resizes_read_back_exactly(ScenarioDesktop& d) {
  const Hwnd h = d.open({}).window;
  const WindowRect to{100, 120, 640, 360};
  move(d, h, win::insert_after::top, to, win::swp::no_z_order | win::swp::no_activate);
  EXPECT_EQ(d.windows.window_rect(h), to);
  const auto framed = d.windows.client_size(h);
  ASSERT_TRUE(framed);
  EXPECT_LT(framed->width, to.width) << "the frame takes its share";
  EXPECT_LT(framed->height, to.height);

  // Asks for 10 by 10, below what a framed window may have. The system raises the size to its
  // minimum track size and still honours the position 100, 120.
  move(d, h, win::insert_after::top, {100, 120, 10, 10}, win::swp::no_z_order | win::swp::no_activate);
  const WindowRect smallest{100, 120, d.windows.system_metrics(win::sm::cx_min_track),
                            d.windows.system_metrics(win::sm::cy_min_track)};
  EXPECT_GT(smallest.width, 10);
  EXPECT_GT(smallest.height, 10);
  EXPECT_EQ(d.windows.window_rect(h), smallest) << "a framed window keeps room for its frame";
  // Back to the full size, so that the borderless check below can compare against it.
  move(d, h, win::insert_after::top, to, win::swp::no_z_order | win::swp::no_activate);

  d.windows.set_window_long(h, win::gwl::style, win::ws::popup | win::ws::visible);
  // A new style alone does not recompute the client area; frame_changed asks for that, and the
  // other flags keep place, size and order untouched.
  move(d, h, win::insert_after::top, {},
       win::swp::no_move | win::swp::no_size | win::swp::no_z_order | win::swp::no_activate |
           win::swp::frame_changed);
  EXPECT_EQ(d.windows.window_rect(h), to);
  const auto bare = d.windows.client_size(h);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->width, to.width) << "a borderless window is all client";
  EXPECT_EQ(bare->height, to.height);

  // Without a frame the minimum no longer applies, so the same 10 by 10 is now kept exactly, even
  // at negative coordinates.
  move(d, h, win::insert_after::top, {-200, -100, 10, 10}, win::swp::no_z_order | win::swp::no_activate);
  EXPECT_EQ(d.windows.window_rect(h), (WindowRect{-200, -100, 10, 10})) << "any size, partly off screen";
}

void parked_windows_keep_their_size_and_visibility(ScenarioDesktop& d) {
  const Hwnd a = d.open({}).window, b = d.open({}).window;
  // Parking is measured from the virtual screen's corner, which lies left of or above 0, 0 when a
  // monitor stands there. With the corner at 0, 0 the spot is -32000, -32000, the one
  // SimWorld::parked() looks for.
  const int vx = d.windows.system_metrics(win::sm::x_virtual_screen),
            vy = d.windows.system_metrics(win::sm::y_virtual_screen);
  // no_size makes the zero width and height harmless, so the window stays 400 by 300. no_z_order
  // is left out on purpose of the check: the same call also sends b to the bottom.
  move(d, b, win::insert_after::bottom, {vx - 32000, vy - 32000, 0, 0},
       win::swp::no_size | win::swp::no_activate);
  EXPECT_EQ(d.windows.window_rect(b), (WindowRect{vx - 32000, vy - 32000, 400, 300}));
  EXPECT_TRUE(d.windows.is_window_visible(b)) << "visible in the Win32 sense";
  EXPECT_FALSE(d.windows.is_iconic(b));
  EXPECT_EQ(stacked(d, {a, b}), (std::vector<Hwnd>{a, b}));

  // One call undoes the parking: place, size and z-order together, with no show request, as the
  // window was never hidden.
  move(d, b, win::insert_after::top, {10, 20, 500, 400}, win::swp::no_activate);
  EXPECT_EQ(d.windows.window_rect(b), (WindowRect{10, 20, 500, 400}));
  EXPECT_EQ(stacked(d, {a, b}), (std::vector<Hwnd>{b, a}));
}

void z_order_follows_insert_after(ScenarioDesktop& d) {
  const Hwnd a = d.open({}).window, b = d.open({}).window, c = d.open({}).window;
  // The newest window may still be raised by its own activation a moment later (Wine hears of
  // it from the X server), so one more is opened that the scenario does not watch.
  d.open({});
  EXPECT_EQ(stacked(d, {a, b, c}), (std::vector<Hwnd>{c, b, a}));
  // From c, b, a, raising a gives a, c, b; putting it after b then gives c, b, a again.
  restack(d, a, win::insert_after::top);
  EXPECT_EQ(stacked(d, {a, b, c}), (std::vector<Hwnd>{a, c, b}));
  restack(d, a, b);
  EXPECT_EQ(stacked(d, {a, b, c}), (std::vector<Hwnd>{c, b, a})) << "directly below b";
  // insert_after::top is passed along with no_z_order, so a must move to 5, 5 and still stay at
  // the bottom.
  move(d, a, win::insert_after::top, {5, 5, 0, 0},
       win::swp::no_size | win::swp::no_z_order | win::swp::no_activate);
  EXPECT_EQ(stacked(d, {a, b, c}), (std::vector<Hwnd>{c, b, a}))
      << "win::swp::no_z_order ignores the insert-after";
}

void a_window_names_its_program_and_thread(ScenarioDesktop& d) {
  const OpenedWindow a = d.open({}), b = d.open({});
  const ThreadProcess owner = d.windows.window_thread_process(a.window);
  // Each opened window has a process of its own, so the two owners must differ, and neither thread
  // is the one that asks.
  EXPECT_EQ(owner.process, a.pid);
  EXPECT_NE(owner.thread, 0u);
  EXPECT_NE(owner.thread, d.windows.current_thread_id());
  EXPECT_EQ(d.windows.window_thread_process(b.window).process, b.pid);
  EXPECT_NE(a.pid, b.pid);
}

void close_requests_are_honoured_or_ignored(ScenarioDesktop& d) {
  const Hwnd polite = d.open({}).window;
  const Hwnd stubborn = d.open(kIgnoresClose).window;
  // True means only that the request was posted, so the window that ignores it answers the same as
  // the one that closes.
  EXPECT_TRUE(d.windows.post_close(polite));
  EXPECT_TRUE(d.windows.post_close(stubborn));
  EXPECT_TRUE(d.eventually([&] { return !d.windows.is_window(polite); }, "the polite window to close"));
  // Settled first, so that finding the window still there is not just a read made too early.
  d.settle(stubborn);
  EXPECT_TRUE(d.windows.is_window(stubborn));

  // A window that is gone answers every question with nothing.
  EXPECT_FALSE(d.windows.is_window_visible(polite));
  // Calls that answer with an optional give nullopt, the others false, 0 or empty text. Callers
  // may therefore ask about a window that has closed in the meantime without checking is_window
  // first.
  EXPECT_FALSE(d.windows.is_iconic(polite));
  EXPECT_EQ(d.windows.window_rect(polite), std::nullopt);
  EXPECT_EQ(d.windows.client_size(polite), std::nullopt);
  EXPECT_EQ(d.windows.get_window_long(polite, win::gwl::style), 0);
  EXPECT_EQ(d.windows.window_text(polite), "");
  EXPECT_EQ(d.windows.window_thread_process(polite).thread, 0u);
  EXPECT_FALSE(d.windows.show_window(polite, win::sw::show_no_activate));
  EXPECT_FALSE(d.windows.set_window_pos(polite, win::insert_after::top, 0, 0, 10, 10, win::swp::no_activate));
  EXPECT_FALSE(d.windows.post_close(polite));
  EXPECT_FALSE(listed(d, polite));
}

void foreground_follows_the_request(ScenarioDesktop& d) {
  const Hwnd a = d.open({}).window, b = d.open({}).window;
  d.settle(a);
  d.settle(b);
  // The one process that may take it as well, never every process.
  EXPECT_TRUE(d.windows.allow_set_foreground_window(d.windows.window_thread_process(a).process));
  // The newest window may still take the foreground for itself a moment later (Wine hears of
  // its activation from the X server): ask until the answer holds.
  EXPECT_TRUE(d.eventually(
      [&] {
        // Asked again on every poll, as a single request could be undone by b's late activation.
        d.windows.set_foreground_window(a);
        return d.windows.foreground_window() == a;
      },
      "a in the foreground"));
  // One request is enough here: a has held the foreground, so the following loop only waits for
  // the answer.
  d.windows.set_foreground_window(b);
  EXPECT_TRUE(d.eventually([&] { return d.windows.foreground_window() == b; }, "b in the foreground"));
}

void the_screen_is_the_virtual_screen(ScenarioDesktop& d) {
  // A single 1920 by 1080 monitor with its corner at 0, 0, so the screen and the virtual screen
  // have equal sizes. The desktop under test must be set up that way; SimWorld::main_window() has
  // the same size by default.
  EXPECT_EQ(d.windows.system_metrics(win::sm::cx_screen), 1920);
  EXPECT_EQ(d.windows.system_metrics(win::sm::cy_screen), 1080);
  EXPECT_EQ(d.windows.system_metrics(win::sm::x_virtual_screen), 0);
  EXPECT_EQ(d.windows.system_metrics(win::sm::y_virtual_screen), 0);
  EXPECT_EQ(d.windows.system_metrics(win::sm::cx_virtual_screen), 1920);
  EXPECT_EQ(d.windows.system_metrics(win::sm::cy_virtual_screen), 1080);
}

}  // namespace

const std::vector<WindowScenario>& window_scenarios() {
  // Built on the first call and kept until the program ends, so the returned reference and its
  // entries stay valid. The functions are local to this file, so a new scenario can be reached
  // from outside only through a row here.
  static const std::vector<WindowScenario> table = {
      {"OpenedWindowIsShownFramedAndOnTop", opened_window_is_shown_framed_and_on_top},
      {"RestyleReadsBack", restyle_reads_back},
      {"ShowAndHideAnswerWhetherTheWindowGotTheRequest",
       show_and_hide_answer_whether_the_window_got_the_request},
      {"MinimisedWindowsAreIconicAndRestoreToTheirPlace",
       minimised_windows_are_iconic_and_restore_to_their_place},
      {"MovesAndResizesReadBackExactly", moves_and_resizes_read_back_exactly},
      {"ParkedWindowsKeepTheirSizeAndVisibility", parked_windows_keep_their_size_and_visibility},
      {"ZOrderFollowsInsertAfter", z_order_follows_insert_after},
      {"AWindowNamesItsProgramAndThread", a_window_names_its_program_and_thread},
      {"CloseRequestsAreHonouredOrIgnored", close_requests_are_honoured_or_ignored},
      {"ForegroundFollowsTheRequest", foreground_follows_the_request},
      {"TheScreenIsTheVirtualScreen", the_screen_is_the_virtual_screen},
  };
  return table;
}

}  // namespace lumenor::test
