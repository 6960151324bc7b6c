/*
 * Turns a key event and the modifiers held at that moment into a decision: pass it on, swallow it,
 * or swallow it and act. decide matches the chords in order, and sends those on Tab through
 * tab_rule, whose latches keep a held key from acting again.
 */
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

Decision ChordDecider::decide(const KeyEvent& event, KeyboardApi& keys) {
  if (event.code != 0) return pass;
  const bool down = event.message == message::key_down || event.message == message::sys_key_down;
  const bool up = event.message == message::key_up || event.message == message::sys_key_up;
  if (!down && !up) return pass;
  const bool ctrl = keys.key_held(key::control);
  const bool shift = keys.key_held(key::shift);
  const bool win = keys.key_held(key::left_win) || keys.key_held(key::right_win);
  if (!ctrl && !win) return pass;
  // Shares its latch with Ctrl+Win+Tab below, so pressing or releasing Ctrl while Tab is held does
  // not toggle twice.
  if (!ctrl) return event.vk == key::tab ? tab_rule(task_view_latch_, down, Action::toggle_task_view) : pass;
  const bool alt = keys.key_held(key::menu);
  if (alt && down && event.vk == key::r) return swallow(Action::restore_and_raise);
  if (win && down && event.vk == key::right) return swallow(Action::next_workspace);
  if (win && down && event.vk == key::left) return swallow(Action::previous_workspace);
  // Not limited to key-down: the key-up must reach tab_rule to clear the latch, or the next press
  // would count as a repeat.
  if (win && event.vk == key::tab) return tab_rule(task_view_latch_, down, Action::toggle_task_view);
  if (shift && down && event.vk == key::grave) return swallow(Action::toggle_task_view);
  if (!win && event.vk == key::tab)
    return tab_rule(page_latch_, down, shift ? Action::context_switch : Action::page_cycle);
  return pass;
}

}  // namespace lumenor::hotkeys
