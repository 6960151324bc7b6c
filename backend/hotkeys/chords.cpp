#include "hotkeys/chords.h"

namespace lumenor::hotkeys {

namespace {

constexpr Decision pass{};

Decision swallow(Action action = Action::none) { return {true, action}; }

}  // namespace

Decision ChordDecider::tab_rule(std::atomic<bool>& latch, bool down, Action action) {
  if (!down) {
    latch.exchange(false);
    return swallow();
  }
  // Auto-repeat: only the first key-down of a press acts.
  if (latch.exchange(true)) return swallow();
  return swallow(action);
}

// A tap opens the launcher when the Win key comes up; the key's own events always pass, so
// Windows and other programs see Win as they did.
Decision ChordDecider::win_key_rule(bool down, KeyboardApi& keys) {
  if (!down) {
    win_down_.exchange(false);
    return win_tap_.exchange(false) ? Decision{false, Action::toggle_launcher} : pass;
  }
  // Auto-repeat keeps the tap; a first press starts one only with no modifier held.
  if (!win_down_.exchange(true))
    win_tap_.exchange(!keys.key_held(key::control) && !keys.key_held(key::shift) &&
                      !keys.key_held(key::menu));
  return pass;
}

Decision ChordDecider::decide(const KeyEvent& event, KeyboardApi& keys) {
  if (event.code != 0) return pass;
  const bool down = event.message == message::key_down || event.message == message::sys_key_down;
  const bool up = event.message == message::key_up || event.message == message::sys_key_up;
  if (!down && !up) return pass;
  if (event.vk == key::left_win || event.vk == key::right_win) return win_key_rule(down, keys);
  if (down) win_tap_.exchange(false);
  const bool ctrl = keys.key_held(key::control);
  const bool shift = keys.key_held(key::shift);
  const bool win = keys.key_held(key::left_win) || keys.key_held(key::right_win);
  if (!ctrl && !win) return pass;
  if (!ctrl) {
    if (event.vk == key::tab) return tab_rule(task_view_latch_, down, Action::toggle_task_view);
    // With Shift or Alt these keys are other programs' chords (Win+Alt+R records the screen).
    const bool explorer_key = event.vk == key::r || event.vk == key::e || event.vk == key::d;
    if (!down || !explorer_key || shift || keys.key_held(key::menu)) return pass;
    return swallow(event.vk == key::r   ? Action::run_dialog
                   : event.vk == key::e ? Action::show_files
                                        : Action::show_desktop);
  }
  const bool alt = keys.key_held(key::menu);
  if (alt && down && event.vk == key::r) return swallow(Action::restore_and_raise);
  if (win && down && event.vk == key::right) return swallow(Action::next_workspace);
  if (win && down && event.vk == key::left) return swallow(Action::previous_workspace);
  if (win && event.vk == key::tab) return tab_rule(task_view_latch_, down, Action::toggle_task_view);
  if (shift && down && event.vk == key::grave) return swallow(Action::toggle_task_view);
  if (!win && event.vk == key::tab)
    return tab_rule(page_latch_, down, shift ? Action::context_switch : Action::page_cycle);
  return pass;
}

}  // namespace lumenor::hotkeys
