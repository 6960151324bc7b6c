/*
 * Tests the keyboard chords on two levels: the decider alone, fed with tables of key events, and a
 * shell with its hook running in a simulated world. The hook's callback decides at once whether an
 * event is swallowed and queues the action, which runs on another thread. A test therefore waits
 * until the queue is idle before it reads state or events. Hung windows are used to hold an
 * action, and with it the queue, at a known point. They must answer again before the shell is
 * stopped.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>
#include <thread>

#include "app/lifecycle.h"
#include "hotkeys/hotkeys.h"
#include "support/fake_host.h"
#include "support/wait.h"

namespace lumenor {
namespace {

using namespace hotkeys;
using Events = std::vector<test::Event>;

// Windows sends the sys messages for keys pressed while Alt is held. The tables use both kinds,
// since a chord has to be recognised from either.
constexpr std::uint32_t D = message::key_down, U = message::key_up, SD = message::sys_key_down,
                        SU = message::sys_key_up;

// Holds exactly the modifiers named by their letters: Ctrl, Shift, Alt, left Win, Right win.
void hold_only(sim::SimKeyboard& keys, std::string_view held) {
  // All five are set on each call, pressed or released, so nothing stays held from an earlier
  // step.
  const std::pair<char, std::uint32_t> letters[] = {
      {'C', key::control}, {'S', key::shift}, {'A', key::menu}, {'W', key::left_win}, {'R', key::right_win}};
  for (const auto& [letter, vk] : letters) {
    if (held.find(letter) != std::string_view::npos)
      keys.hold(vk);
    else
      keys.release(vk);
  }
}

// One key event and the decision expected for it. The letters in held are the whole modifier state
// at that moment, not a change to it.
struct Step {
  const char* held;
  std::uint32_t message;
  std::uint32_t vk;
  bool swallow;
  Action action = Action::none;
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

constexpr bool swallowed = true, passed = false;
constexpr Action toggle = Action::toggle_task_view;

TEST(ChordDecider, SequencesOfKeyEvents) {
  // Win+Tab and the Ctrl+Tab pair each have a latch: the key-down that acts sets it, further
  // key-downs are swallowed without an action, and a Tab key-up with the fitting modifier clears
  // it. In the sequence about other modifiers, Ctrl's key-up clears only the page latch, so
  // Win+Tab stays silent until its own key-up. Grave and R have no latch and act on each key-down.
  const std::vector<Sequence> table = {
      {"Win+Tab held down toggles once, again after Tab comes up",
       {{"W", D, key::tab, swallowed, toggle},
        {"W", D, key::tab, swallowed},
        {"W", D, key::tab, swallowed},
        {"W", U, key::tab, swallowed},
        {"W", D, key::tab, swallowed, toggle},
        {"W", U, key::tab, swallowed}}},
      {"the right Win key counts as Win",
       {{"R", D, key::tab, swallowed, toggle}, {"R", U, key::tab, swallowed}}},
      {"Ctrl+Win+Tab and Ctrl+Win+Shift+Tab share the Win+Tab latch",
       {{"CW", D, key::tab, swallowed, toggle},
        {"CWS", D, key::tab, swallowed},
        {"CWS", U, key::tab, swallowed},
        {"CWS", D, key::tab, swallowed, toggle},
        {"W", D, key::tab, swallowed}}},
      {"Ctrl+Shift+grave toggles on every auto-repeat; its key-up passes",
       {{"CS", D, key::grave, swallowed, toggle},
        {"CS", D, key::grave, swallowed, toggle},
        {"CSWA", D, key::grave, swallowed, toggle},
        {"CS", U, key::grave, passed},
        {"C", D, key::grave, passed}}},
      {"Ctrl+Tab held down cycles once; its key-ups are swallowed",
       {{"C", D, key::tab, swallowed, Action::page_cycle},
        {"C", D, key::tab, swallowed},
        {"C", U, key::tab, swallowed},
        {"C", D, key::tab, swallowed, Action::page_cycle},
        {"CA", SU, key::tab, swallowed},
        {"CA", SD, key::tab, swallowed, Action::page_cycle}}},
      {"Ctrl+Shift+Tab switches context and shares the page latch with Ctrl+Tab",
       {{"CS", D, key::tab, swallowed, Action::context_switch},
        {"CS", D, key::tab, swallowed},
        {"C", D, key::tab, swallowed},
        {"C", U, key::tab, swallowed},
        {"CS", D, key::tab, swallowed, Action::context_switch}}},
      {"a Tab key-up under other modifiers passes and keeps the latches",
       {{"W", D, key::tab, swallowed, toggle},
        {"C", D, key::tab, swallowed, Action::page_cycle},
        {"", U, key::tab, passed},
        {"S", U, key::tab, passed},
        {"W", D, key::tab, swallowed},
        {"C", D, key::tab, swallowed},
        {"C", U, key::tab, swallowed},
        {"W", D, key::tab, swallowed},
        {"W", U, key::tab, swallowed},
        {"W", D, key::tab, swallowed, toggle}}},
      {"Ctrl+Alt+R with or without Win and Shift; the key-up passes",
       {{"CA", SD, key::r, swallowed, Action::restore_and_raise},
        {"CA", SU, key::r, passed},
        {"CAW", D, key::r, swallowed, Action::restore_and_raise},
        {"CAS", D, key::r, swallowed, Action::restore_and_raise},
        {"CAWS", D, key::r, swallowed, Action::restore_and_raise},
        {"C", D, key::r, passed},
        {"A", SD, key::r, passed},
        {"AW", D, key::r, passed}}},
      {"Ctrl+Win+Right and Left, Alt and Shift ignored; key-ups pass",
       {{"CW", D, key::right, swallowed, Action::next_workspace},
        {"CW", U, key::right, passed},
        {"CR", D, key::left, swallowed, Action::previous_workspace},
        {"CR", U, key::left, passed},
        {"CWAS", D, key::right, swallowed, Action::next_workspace},
        {"CWAS", D, key::left, swallowed, Action::previous_workspace},
        {"W", D, key::right, passed},
        {"C", D, key::right, passed}}},
      {"Win+L, Alt+Tab and plain keys pass",
       {{"W", D, 'L', passed},
        {"W", U, 'L', passed},
        {"A", SD, key::tab, passed},
        {"A", SU, key::tab, passed},
        {"", D, key::tab, passed},
        {"S", D, key::tab, passed},
        {"", D, key::grave, passed},
        {"", D, key::r, passed}}},
  };
  for (const Sequence& seq : table) {
    // A new keyboard and decider for each sequence, because latches carry over from step to step.
    sim::SimKeyboard keys;
    ChordDecider decider;
    for (std::size_t i = 0; i < seq.steps.size(); ++i) {
      const Step& s = seq.steps[i];
      hold_only(keys, s.held);
      EXPECT_EQ(decider.decide({0, s.message, s.vk}, keys), (Decision{s.swallow, s.action}))
          << seq.name << ", step " << i;
    }
  }
}

TEST(ChordDecider, PassesEventsThatAreNotActions) {
  sim::SimKeyboard keys;
  ChordDecider decider;
  hold_only(keys, "W");
  // A code other than 0 passes before any modifier is read. It sets no latch either, or the same
  // chord with code 0 would not toggle below.
  EXPECT_EQ(decider.decide({3, D, key::tab}, keys), Decision{});
  EXPECT_TRUE(keys.take_queried().empty());
  EXPECT_EQ(decider.decide({0, D, key::tab}, keys), (Decision{true, toggle}));
}

// Win is read from the right key only when the left one is up; Alt only with Ctrl held.
TEST(ChordDecider, ReadsOnlyTheModifiersItNeeds) {
  // The reads are compared in order. With Ctrl and Win held, the left Win key answers for Win, so
  // the right one is skipped and Alt is read last.
  const std::vector<std::pair<const char*, std::vector<std::uint32_t>>> table = {
      {"", {key::control, key::shift, key::left_win, key::right_win}},
      {"W", {key::control, key::shift, key::left_win}},
      {"R", {key::control, key::shift, key::left_win, key::right_win}},
      {"CW", {key::control, key::shift, key::left_win, key::menu}},
      {"C", {key::control, key::shift, key::left_win, key::right_win, key::menu}},
  };
  for (const auto& [held, reads] : table) {
    sim::SimKeyboard keys;
    ChordDecider decider;
    hold_only(keys, held);
    keys.take_queried();
    // X belongs to no chord, and still these modifiers are read.
    decider.decide({0, D, 'X'}, keys);
    EXPECT_EQ(keys.take_queried(), reads) << held;
  }
}

// A shell with the hook running as setup starts it, on three workspaces A, B, C.
struct Chords : test::SimWorld {
  Chords() {
    shell.state.workspaces.lock()->front()->name.set("A");
    b = add_workspace(1, "B")->id;
    c = add_workspace(2, "C")->id;
    // Set before the start, so that the first action already finds the application.
    shell.app_handle.set(&host);
    hotkeys::start(shell);
  }
  // Runs before the simulated world beneath is taken apart, which the hook and the queued actions
  // use.
  ~Chords() { hotkeys::stop(shell); }
  // Presses and releases key with the modifiers held; true when both events were swallowed.
  bool press(std::string_view held, std::uint32_t vk) {
    hold_only(keyboard, held);
    const bool down = keyboard.feed(D, vk);
    const bool up = keyboard.feed(U, vk);
    // Waits for the action, so that a caller can check its results right after the press.
    EXPECT_TRUE(idle());
    return down && up;
  }
  ::testing::AssertionResult idle() {
    return test::wait_until([this] { return shell.hotkeys->idle(); },
                            "the chord actions queued so far to run");
  }
  // Waits for the queued action to call the hung window, or to end without calling it; lets the
  // window answer again when it does not call it, so the test ends instead of the shut-down
  // hanging on the window.
  ::testing::AssertionResult blocked_on(win::Hwnd hung) {
    // Waiting for idle as well ends the wait early when the action finishes without touching the
    // window.
    auto blocked = test::wait_until([this] { return desktop.blocked_calls() > 0 || shell.hotkeys->idle(); },
                                    "the action to call the hung window or to end");
    // Idle without a blocked call satisfies the wait but not the test, so it is turned into a
    // failure.
    if (blocked && desktop.blocked_calls() == 0)
      blocked = ::testing::AssertionFailure() << "the action ended without calling the hung window";
    if (!blocked) desktop.resume(hung);
    return blocked;
  }
  std::uint8_t current() { return shell.state.current_workspace.get(); }
  // Empties the record, so the next call returns only what has happened since.
  Events take_events() {
    Events out = host.events();
    host.clear_events();
    return out;
  }
  std::uint8_t b = 0, c = 0;
};

TEST(KeyChords, CycleWorkspacesBothWaysWithWrap) {
  Chords k;
  k.shell.state.current_workspace.set(k.b);
  k.shell.state.by_id(k.c)->current_page.set(3);
  // From B the steps go to C, round to A, back round to C, then to B. Arriving at C also announces
  // the page that C was on.
  EXPECT_FALSE(k.press("CW", key::right)) << "the key-up passes";
  EXPECT_EQ(k.current(), k.c);
  EXPECT_EQ(k.take_events(), (Events{{"workspace-changed", k.c}, {"page-changed", 3}}));
  k.press("CW", key::right);
  EXPECT_EQ(k.current(), 0);
  k.press("CW", key::left);
  EXPECT_EQ(k.current(), k.c);
  k.press("CW", key::left);
  EXPECT_EQ(k.current(), k.b);
  // A current id that no workspace has counts as the first.
  k.shell.state.current_workspace.set(9);
  // Id 9 is treated as position 0, so one step to the right lands on B.
  k.press("CW", key::right);
  EXPECT_EQ(k.current(), k.b);
}

TEST(KeyChords, OneWorkspaceSwallowsAndChangesNothing) {
  Chords k;
  k.shell.state.workspaces.lock()->resize(1);
  k.take_events();
  hold_only(k.keyboard, "CW");
  // Fed directly because press would answer false anyway: an arrow's key-up passes. The key-down
  // is swallowed even with nowhere to go.
  EXPECT_TRUE(k.keyboard.feed(D, key::right));
  EXPECT_TRUE(k.keyboard.feed(D, key::left));
  ASSERT_TRUE(k.idle());
  EXPECT_EQ(k.current(), 0);
  EXPECT_TRUE(k.take_events().empty());
}

TEST(KeyChords, EmptyApplicationSlotSwallowsAndDoesNothing) {
  Chords k;
  // Emptied after the start, so the hook is alive and still swallows, while the queued actions
  // find no application and leave even the task view flag alone.
  k.shell.app_handle.set(nullptr);
  hold_only(k.keyboard, "CW");
  EXPECT_TRUE(k.keyboard.feed(D, key::right));
  hold_only(k.keyboard, "W");
  EXPECT_TRUE(k.keyboard.feed(D, key::tab));
  ASSERT_TRUE(k.idle());
  EXPECT_EQ(k.current(), 0);
  EXPECT_FALSE(k.shell.state.task_view_open.get());
  EXPECT_TRUE(k.take_events().empty());
}

TEST(KeyChords, TaskViewTogglesAndActionsRunInOrder) {
  Chords k;
  EXPECT_TRUE(k.press("W", key::tab));
  EXPECT_TRUE(k.shell.state.task_view_open.get());
  hold_only(k.keyboard, "CS");
  // Three chords are fed without a wait between them. The two toggles must both run, one on each
  // side of the workspace change, although no key-up of grave lies between them; merged or
  // reordered, the events would differ.
  k.keyboard.feed(D, key::grave);
  hold_only(k.keyboard, "CW");
  k.keyboard.feed(D, key::right);
  hold_only(k.keyboard, "CS");
  k.keyboard.feed(D, key::grave);
  ASSERT_TRUE(k.idle());
  EXPECT_TRUE(k.shell.state.task_view_open.get());
  EXPECT_EQ(k.take_events(), (Events{{"task-view-open", nullptr},
                                     {"task-view-close", nullptr},
                                     {"workspace-changed", k.b},
                                     {"page-changed", 1},
                                     {"task-view-open", nullptr}}));
}

TEST(KeyChords, RestoreAndRaiseTheMainWindow) {
  Chords k;
  k.press("CA", key::r);
  EXPECT_TRUE(k.desktop.calls().empty()) << "no main window recorded";
  const win::Hwnd main = k.main_window();
  k.desktop.show_window(main, win::sw::minimize);
  k.desktop.set_foreground_window(k.app("other"));
  // The test's own calls are recorded like the shell's, so they are dropped after the scene is
  // set.
  k.desktop.clear_calls();
  // False because R's key-up passes; only the key-down is swallowed.
  EXPECT_FALSE(k.press("CAWS", key::r));
  // Restoring activates it, so no foreground request follows.
  EXPECT_EQ(k.desktop.calls(), (std::vector<sim::SimCall>{{"ShowWindow", main, {win::sw::restore}}}));
  EXPECT_EQ(k.desktop.foreground_window(), main);
  EXPECT_FALSE(k.desktop.is_iconic(main));
  // Not minimised, behind another program: asked to the foreground by the shell itself, which
  // had the chord's input (no other thread's input borrowed, no other process allowed).
  const win::Hwnd another = k.app("another");
  k.desktop.set_foreground_window(another);
  k.desktop.clear_calls();
  EXPECT_FALSE(k.press("CAWS", key::r));
  EXPECT_EQ(k.desktop.calls(), (std::vector<sim::SimCall>{{"SetForegroundWindow", main, {}}}));
  EXPECT_EQ(k.desktop.foreground_window(), main);
  // A main window that does not answer (a browser's, hung) is not asked.
  k.desktop.set_foreground_window(another);
  k.desktop.hang(main);
  k.desktop.clear_calls();
  EXPECT_FALSE(k.press("CAWS", key::r));
  EXPECT_TRUE(k.desktop.calls().empty());
  k.desktop.resume(main);
}

TEST(KeyChords, PageCycleAndContextSwitchByPage) {
  struct Case {
    Page page;
    const char* held;
    Page page_after;
    Events events;
  };
  // With one custom page the pages run from 1 to 5, and Ctrl+Tab wraps from 5 to 1. Ctrl+Shift+Tab
  // steps back on pages 1 and 4, also with a wrap, but on 2, 3 and 5 it keeps the page and
  // switches what is shown within it.
  const std::vector<Case> table = {
      {1, "C", 2, {{"page-changed", 2}}},     {4, "C", 5, {{"page-changed", 5}}},
      {5, "CA", 1, {{"page-changed", 1}}},    {1, "CS", 5, {{"page-changed", 5}}},
      {4, "CS", 3, {{"page-changed", 3}}},    {2, "CS", 2, {{"ide-active-changed", 1}}},
      {3, "CS", 3, {{"im-toggle", "wecom"}}}, {5, "CS", 5, {{"custom-active-changed", 5}}},
  };
  for (const Case& c : table) {
    Chords k;
    k.shell.state.custom_pages.set({{5, "Viewer", "viewer.exe", ""}});
    const WorkspaceRef ws = k.shell.state.current();
    ws->current_page.set(c.page);
    // Two instances, so that the step from the first has a second one to reach, index 1 in the
    // event.
    ws->ide_instances.set({{{"a", std::nullopt, k.app("a"), 0}, {"b", std::nullopt, k.app("b"), 0}}});
    ws->custom_instances.set({{5, {{k.app("v1", "viewer.exe"), k.app("v2", "viewer.exe")}}}});
    k.take_events();
    EXPECT_TRUE(k.press(c.held, key::tab));
    EXPECT_EQ(ws->current_page.get(), c.page_after) << "page " << int(c.page) << " " << c.held;
    EXPECT_EQ(k.take_events(), c.events) << "page " << int(c.page) << " " << c.held;
  }
}

TEST(KeyChords, NextIdeInstancePastTheLastAsksForANewOne) {
  Chords k;
  const WorkspaceRef ws = k.shell.state.current();
  ws->current_page.set(2);
  // With a single instance the next index would be 1, past the end: a new one is asked for instead
  // of wrapping to 0.
  ws->ide_instances.set({{{"a", std::nullopt, k.app("a"), 0}}});
  k.take_events();
  k.press("CS", key::tab);
  EXPECT_EQ(k.take_events(), (Events{{"ide-request-new", nullptr}}));
}

// The callback only decides: an action waiting on a hung program's window holds up the
// actions after it, never the key events.
TEST(KeyChords, AHungWindowNeverStallsTheCallback) {
  Chords k;
  const win::Hwnd hung = k.app("hung");
  // Belongs to the current workspace, so leaving that workspace makes the action call this window
  // and wait there.
  k.manage(hung, SlotKind::we_chat, "wechat-0", 3);
  k.desktop.hang(hung);
  hold_only(k.keyboard, "CW");
  EXPECT_TRUE(k.keyboard.feed(D, key::right));
  // The keys below must come only once the action is stuck, or some of them would run instead of
  // waiting behind it.
  ASSERT_TRUE(k.blocked_on(hung));
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(k.keyboard.feed(D, key::left));
    EXPECT_FALSE(k.keyboard.feed(U, key::left));
  }
  k.desktop.resume(hung);
  ASSERT_TRUE(k.idle());
  // 0 + 1 - 20 = -19, which is 2 modulo 3. Twenty waiting chords stay below the bound of 32, so
  // none is lost.
  EXPECT_EQ(k.current(), 2) << "one step right, twenty left, of three";
}

// While an action stalls, chords wait 32 deep at most, and a toggle held down (its key
// repeating, no key-up between) waits once however often it repeats.
TEST(KeyChords, WaitingChordsAreBoundedAndRepeatedTogglesCoalesce) {
  struct Case {
    const char* held;
    std::uint32_t vk;
    bool release;  // a key-up after each key-down: separate presses
    int presses;
    std::uint8_t workspace;
    bool task_view;
  };
  // The stalled step to workspace 1 does not count toward the 32. Of 100 presses 32 run: 1 - 32 =
  // -31, which is 2 modulo 3, while all 100 would end on 0. With 31 presses all run: 1 - 31 = -30,
  // which is 0. Ten repeats of the toggle count as one and leave the task view open; ten toggles
  // would have closed it.
  const Case cases[] = {
      {"CW", key::left, true, 100, 2, false},  // 1 - 32 of three
      {"CW", key::left, true, 31, 0, false},
      {"CS", key::grave, false, 10, 1, true},
  };
  for (const Case& c : cases) {
    Chords k;
    const win::Hwnd hung = k.app("hung");
    k.manage(hung, SlotKind::we_chat, "wechat-0", 3);
    k.desktop.hang(hung);
    hold_only(k.keyboard, "CW");
    k.keyboard.feed(D, key::right);
    ASSERT_TRUE(k.blocked_on(hung));
    hold_only(k.keyboard, c.held);
    for (int i = 0; i < c.presses; ++i) {
      // Swallowed each time, even when the queue is full and the action is dropped: the program in
      // front must not receive part of a chord.
      EXPECT_TRUE(k.keyboard.feed(D, c.vk));
      if (c.release) k.keyboard.feed(U, c.vk);
    }
    k.desktop.resume(hung);
    ASSERT_TRUE(k.idle());
    EXPECT_EQ(k.current(), c.workspace) << c.held << " " << c.presses;
    EXPECT_EQ(k.shell.state.task_view_open.get(), c.task_view) << c.held << " " << c.presses;
  }
}

TEST(KeyChords, AMissingHookIsInstalledAgainAndLoggedOnce) {
  std::ostringstream log;
  // The sink is the locking kind because the shell's own thread may log while the test does.
  auto logger =
      std::make_shared<spdlog::logger>("test", std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
  const auto previous = spdlog::default_logger();
  // Set before the shell starts, so that its messages are captured from the beginning.
  spdlog::set_default_logger(logger);
  Chords k;
  hold_only(k.keyboard, "CW");
  // With the hook in place a check changes nothing, and the count of installs stays at 1.
  k.shell.hotkeys->check_hook();
  EXPECT_EQ(k.keyboard.installs(), 1);
  k.keyboard.drop_hook();
  EXPECT_FALSE(k.keyboard.feed(D, key::right)) << "without its hook the chord is dead";
  k.keyboard.refuse_installs(true);
  // Two checks that both fail to install must still leave a single message in the log.
  k.shell.hotkeys->check_hook();
  k.shell.hotkeys->check_hook();
  EXPECT_FALSE(k.keyboard.feed(D, key::right));
  k.keyboard.refuse_installs(false);
  k.shell.hotkeys->check_hook();
  EXPECT_TRUE(k.keyboard.feed(D, key::right));
  k.shell.hotkeys->check_hook();
  // Only installs that succeeded count: the one at the start and the one after the refusals ended.
  EXPECT_EQ(k.keyboard.installs(), 2);
  // The former logger returns before the test ends, since the stream behind this one is a local
  // variable.
  spdlog::set_default_logger(previous);
  const std::string text = log.str();
  EXPECT_NE(text.find("keyboard hook missing"), std::string::npos);
  // The first and the last occurrence are at the same place, so the message stands there exactly
  // once.
  EXPECT_EQ(text.find("keyboard hook missing"), text.rfind("keyboard hook missing")) << text;
}

TEST(KeyChords, SetupStartsTheHookAndShutDownRemovesIt) {
  // A plain world, because Chords would start the hook itself and hide whether setup does.
  test::SimWorld w;
  setup(w.shell);
  EXPECT_TRUE(w.keyboard.hook_alive());
  w.add_workspace(1, "B");
  hold_only(w.keyboard, "CW");
  EXPECT_TRUE(w.keyboard.feed(D, key::right));
  // Called without waiting for idle, so the action just queued may still be pending when the
  // shut-down begins.
  shut_down(w.shell);
  EXPECT_FALSE(w.keyboard.hook_alive());
  // The same chord that was swallowed above now passes.
  EXPECT_FALSE(w.keyboard.feed(D, key::right));
  EXPECT_EQ(w.shell.hotkeys, nullptr);
}

}  // namespace
}  // namespace lumenor
