#pragma once
#include <atomic>
#include <cstdint>

#include "platform/keyboard_api.h"

namespace lumenor::hotkeys {

namespace key {
inline constexpr std::uint32_t tab = 0x09;
inline constexpr std::uint32_t shift = 0x10;
inline constexpr std::uint32_t control = 0x11;
inline constexpr std::uint32_t menu = 0x12;  // Alt
inline constexpr std::uint32_t left = 0x25;
inline constexpr std::uint32_t right = 0x27;
inline constexpr std::uint32_t d = 0x44;
inline constexpr std::uint32_t e = 0x45;
inline constexpr std::uint32_t r = 0x52;
inline constexpr std::uint32_t left_win = 0x5B;
inline constexpr std::uint32_t right_win = 0x5C;
inline constexpr std::uint32_t grave = 0xC0;  // VK_OEM_3
}  // namespace key

namespace message {
inline constexpr std::uint32_t key_down = 0x100;
inline constexpr std::uint32_t key_up = 0x101;
inline constexpr std::uint32_t sys_key_down = 0x104;
inline constexpr std::uint32_t sys_key_up = 0x105;
}  // namespace message

enum class Action {
  none,
  restore_and_raise,
  next_workspace,
  previous_workspace,
  toggle_task_view,
  page_cycle,
  context_switch,
  // The keys Explorer used to answer: a tap of Win alone, Win+R, Win+E, Win+D.
  toggle_launcher,
  run_dialog,
  show_files,
  show_desktop,
};

struct Decision {
  bool swallow = false;
  Action action = Action::none;
  bool operator==(const Decision&) const = default;
};

// Which chord an event belongs to, with the auto-repeat latches. Only the hook's thread calls
// decide; it reads the modifiers from keys at the time of the call.
class ChordDecider {
 public:
  Decision decide(const KeyEvent& event, KeyboardApi& keys);

 private:
  Decision tab_rule(std::atomic<bool>& latch, bool down, Action action);
  Decision win_key_rule(bool down, KeyboardApi& keys);

  std::atomic<bool> task_view_latch_{false};
  std::atomic<bool> page_latch_{false};
  // Win went down with nothing else held, and no other key has gone down since.
  std::atomic<bool> win_tap_{false};
  std::atomic<bool> win_down_{false};
};

}  // namespace lumenor::hotkeys
