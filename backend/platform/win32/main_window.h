#pragma once
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/main_loop.h"
#include "platform/win32_values.h"

namespace lumenor::win32 {

// The shell's own top-level window and the message loop of the thread that made it. Tasks
// posted from other threads run inside that loop, so the window and the tasks share one thread.
class MainWindow final : public MainLoop {
 public:
  struct Events {
    std::function<void()> resized;
    // The screen's size or scale changed.
    std::function<void()> display_changed;
    // Windows ends the process soon after this returns: whatever must happen before, happens here.
    std::function<void()> session_ending;
    // With every size change: whether the window is minimised now.
    std::function<void(bool)> minimized;
    // The window became the active one, or got the keyboard focus.
    std::function<void()> activated;
  };

  // A borderless window titled "Lumenor", 1280 x 800, hidden until the setup step shows it.
  MainWindow();
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  win::Hwnd handle() const { return hwnd_; }
  // Before run(); the events are called on the window's thread.
  void set_events(Events events) { events_ = std::move(events); }

  void post(std::function<void()> task) override;
  void quit(int code) override;
  int run() override;

  // For the window procedure.
  void run_tasks() noexcept;
  void on_display_change() const;
  void on_size(bool minimized) const;
  void on_activated() const;
  void on_session_ending() const;

 private:
  win::Hwnd hwnd_ = 0;
  Events events_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool wake_posted_ = false;
  std::optional<int> exit_code_;
};

}  // namespace lumenor::win32
