#pragma once
#include <cstdint>
#include <functional>

namespace lumenor {

// One event as a low-level keyboard hook receives it.
struct KeyEvent {
  int code = 0;               // 0 is HC_ACTION
  std::uint32_t message = 0;  // WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN or WM_SYSKEYUP
  std::uint32_t vk = 0;       // vkCode of the KBDLLHOOKSTRUCT
};

// The system-wide low-level keyboard hook and the asynchronous key state.
class KeyboardApi {
 public:
  // Called on the hook's thread, one event at a time; true swallows the event.
  using Callback = std::function<bool(const KeyEvent&)>;

  virtual ~KeyboardApi() = default;
  // GetAsyncKeyState: the key is down now.
  virtual bool key_held(std::uint32_t vk) = 0;
  // Starts the hook's thread, which installs the hook and runs its message loop.
  virtual void start(Callback callback) = 0;
  // A hook is installed and the system still calls it.
  virtual bool hook_alive() = 0;
  // Installs the hook again on its thread, in place of one the system removed.
  virtual void reinstall() = 0;
  // Removes the hook and ends its thread; no callback runs after it returns.
  virtual void stop() = 0;
};

}  // namespace lumenor
