/*
 * Plays the platform's tray in memory: program requests go in through deliver to the attached
 * sink, and messages sent back are recorded and passed to the receiver set for their window. One
 * mutex guards the state that changes. Sinks, listeners and receivers are copied under it and
 * called after it is released, because the mutex is not recursive and a callback may well call
 * this object again.
 */
#include "platform/sim/sim_tray.h"

namespace lumenor::sim {

SimTray::SimTray(WindowsApi& windows, ScreenRect monitor)
    : windows_(windows), monitor_(monitor), work_area_(monitor) {}

std::int64_t SimTray::deliver(win::Hwnd sender, std::uint64_t dw_data,
                              const std::vector<std::uint8_t>& bytes) {
  // The call runs on a copy, so a request already under way can still reach the old sink after
  // attach has replaced it.
  Sink sink;
  {
    std::lock_guard lock(mutex_);
    sink = sink_;
  }
  return sink ? sink(sender, dw_data, bytes) : 0;
}

void SimTray::on_taskbar_created(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  created_listeners_.push_back(std::move(listener));
}

void SimTray::set_icon(std::uint64_t hicon, IconPixels pixels) {
  std::lock_guard lock(mutex_);
  icons_[hicon] = std::move(pixels);
}

void SimTray::on_message(win::Hwnd h, Receiver receiver) {
  std::lock_guard lock(mutex_);
  receivers_[h] = std::move(receiver);
}

std::vector<TraySend> SimTray::sends() {
  std::lock_guard lock(mutex_);
  return sends_;
}

void SimTray::clear_sends() {
  std::lock_guard lock(mutex_);
  sends_.clear();
}

std::optional<AppBarAnswer> SimTray::answer(std::uint64_t shared_memory) {
  std::lock_guard lock(mutex_);
  const auto it = answers_.find(shared_memory);
  if (it == answers_.end()) return std::nullopt;
  return it->second;
}

int SimTray::taskbar_created_count() {
  std::lock_guard lock(mutex_);
  return created_;
}

void SimTray::attach(Sink sink) {
  std::vector<std::function<void()>> listeners;
  {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
    // An empty sink only detaches: attach, close, attach leaves created_ at 2, not 3.
    if (!sink_) return;
    ++created_;
    listeners = created_listeners_;
  }
  for (const auto& l : listeners) l();
}

bool SimTray::send_notify(win::Hwnd h, std::uint32_t message, std::uint64_t wparam, std::int64_t lparam) {
  if (!windows_.is_window(h)) return false;
  Receiver receiver;
  {
    std::lock_guard lock(mutex_);
    // Recorded even when the window has no receiver; a window that is gone leaves no record.
    sends_.push_back({h, message, wparam, lparam});
    if (const auto it = receivers_.find(h); it != receivers_.end()) receiver = it->second;
  }
  if (receiver) receiver(message, wparam, lparam);
  return true;
}

std::optional<IconPixels> SimTray::icon_pixels(std::uint64_t hicon) {
  std::lock_guard lock(mutex_);
  const auto it = icons_.find(hicon);
  if (it == icons_.end()) return std::nullopt;
  return it->second;
}

bool SimTray::write_app_bar_answer(std::uint64_t shared_memory, win::Pid, const AppBarAnswer& answer) {
  // Handle 0 plays the memory that cannot be opened; for other handles a later answer replaces the
  // earlier one.
  if (shared_memory == 0) return false;
  std::lock_guard lock(mutex_);
  answers_[shared_memory] = answer;
  return true;
}

ScreenRect SimTray::primary_monitor() { return monitor_; }

std::optional<ScreenRect> SimTray::work_area() {
  std::lock_guard lock(mutex_);
  return work_area_;
}

bool SimTray::set_work_area(const ScreenRect& rc) {
  std::lock_guard lock(mutex_);
  work_area_ = rc;
  return true;
}

}  // namespace lumenor::sim
