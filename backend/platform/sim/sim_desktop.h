#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/call_log.h"
#include "platform/windows_api.h"

namespace lumenor::sim {

struct SimWindow {
  win::Hwnd handle = 0;
  std::string title;
  std::string class_name = "SimWindow";
  std::uint32_t style = 0;  // WS_VISIBLE and WS_MINIMIZE carry visibility and minimised state
  std::uint32_t ex_style = 0;
  int x = 0, y = 0, width = 0, height = 0;
  win::Pid pid = 0;
  win::Tid thread = 0;
  bool closes_on_request = true;  // false: asks to save and stays open after WM_CLOSE
  bool refuses_restyle = false;   // an elevated program's: SetWindowLongPtr is denied
};

struct SimCall {
  std::string fn;
  win::Hwnd window = 0;
  std::vector<std::int64_t> args;
  bool operator==(const SimCall&) const = default;
};

struct SimScreen {
  int width = 1920;
  int height = 1080;
  int virtual_x = 0;
  int virtual_y = 0;
  // Of every monitor together; 0: the primary's own.
  int virtual_width = 0;
  int virtual_height = 0;
};

// An in-memory desktop that keeps real window state and records every call made through
// the seam, so tests can assert both the calls and the desktop they produce.
class SimDesktop final : public WindowsApi {
 public:
  explicit SimDesktop(SimScreen screen = {}) : screen_(screen) {}

  // Test side: opens a top-level window at the top of the z-order and returns its handle.
  win::Hwnd open(SimWindow w);
  void destroy(win::Hwnd h);
  SimWindow window(win::Hwnd h) const;  // the window's current state; handle 0 when gone
  // The most recent calls, oldest first.
  std::vector<SimCall> calls() const;
  void clear_calls();
  void set_calling_thread(win::Tid t);
  // Benchmarks switch the call log off so it does not grow without bound.
  void set_recording(bool on);
  // A hung program: the calls that wait on its window's thread (SetWindowPos, ShowWindow,
  // SetWindowLongPtrW) block until it is resumed, and it does not answer. still_answers: a
  // busy one instead, that answers the check but is slow to handle the calls after it.
  void hang(win::Hwnd h, bool still_answers = false);
  void resume(win::Hwnd h);
  std::size_t blocked_calls() const;  // calls waiting on a hung window now
  // A new resolution of the screen, as when a monitor is swapped.
  void set_screen(SimScreen screen);
  // The next `calls` SetForegroundWindow calls fail, as Windows refuses a background thread.
  void refuse_foreground(int calls);
  // Called after a window's size changes, with the lock released.
  void on_resize(std::function<void(win::Hwnd)> listener);

  bool set_window_pos(win::Hwnd h, win::Hwnd insert_after, int x, int y, int cx, int cy,
                      std::uint32_t flags) override;
  bool show_window(win::Hwnd h, int cmd) override;
  bool is_window(win::Hwnd h) override;
  bool is_window_visible(win::Hwnd h) override;
  bool is_iconic(win::Hwnd h) override;
  std::optional<WindowSize> client_size(win::Hwnd h) override;
  std::optional<WindowRect> window_rect(win::Hwnd h) override;
  int system_metrics(int index) override;
  std::int64_t get_window_long(win::Hwnd h, int index) override;
  std::optional<std::int64_t> set_window_long(win::Hwnd h, int index, std::int64_t value) override;
  std::vector<win::Hwnd> enum_windows() override;
  std::string window_text(win::Hwnd h) override;
  std::string class_name(win::Hwnd h) override;
  win::Hwnd foreground_window() override;
  bool set_foreground_window(win::Hwnd h) override;
  bool allow_set_foreground_window(win::Pid pid) override;
  ThreadProcess window_thread_process(win::Hwnd h) override;
  win::Tid current_thread_id() override;
  bool answers(win::Hwnd h) override;
  bool post_close(win::Hwnd h) override;

 private:
  void wait_while_hung(win::Hwnd h);
  SimWindow* find(win::Hwnd h);
  void record(std::string fn, win::Hwnd h, std::vector<std::int64_t> args);
  void raise(win::Hwnd h);
  void remove(win::Hwnd h);

  mutable std::mutex mutex_;
  SimScreen screen_;
  std::vector<SimWindow> windows_;  // z-order, top first
  CallLog<SimCall> calls_;
  win::Hwnd next_handle_ = 0x10010;
  win::Hwnd foreground_ = 0;
  win::Tid calling_thread_ = 1;
  int foreground_refusals_ = 0;
  bool recording_ = true;
  std::function<void(win::Hwnd)> resize_listener_;
  // Apart from mutex_, which a blocked call never holds.
  mutable std::mutex hung_mutex_;
  std::condition_variable hung_changed_;
  std::set<win::Hwnd> hung_;
  std::set<win::Hwnd> answering_;
  std::size_t blocked_ = 0;
};

}  // namespace lumenor::sim
