#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win32_values.h"
#include "text/json.h"

namespace lumenor {

// What the core needs from whatever shows the UI: events out, the main thread and the window
// thread, exit, and the main window.
class Host {
 public:
  virtual ~Host() = default;
  // To every listener, in the order of the calls; never fails.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // The same for an event whose whole message, {"event":NAME,"payload":...}, is already text:
  // built once, for events too frequent to build as a Json value first. A client that asked for
  // binary frames gets `frame` instead, when there is one.
  virtual void emit_message(std::string message, std::string frame) = 0;
  // Runs the task on the main thread's loop and returns at once.
  virtual void post_main(std::function<void()> task) = 0;
  // Runs the task on the thread that carries out window operations, after those posted
  // before, and returns at once. Never the main thread: a call on a hung program's window
  // may wait there, and the main thread runs the UI.
  virtual void post_windows(std::function<void()> task) = 0;
  virtual void request_exit(int code) = 0;
  virtual std::optional<win::Hwnd> main_window() = 0;
  // The client whose command runs on the calling thread; 0 where there is only one.
  virtual std::uint64_t current_client() { return 0; }
};

// display_changed: the screen's size or scale changed (a resolution change, a monitor plugged or
// unplugged, a new scale factor).
enum class WindowEvent { resized, display_changed, other };

}  // namespace lumenor
