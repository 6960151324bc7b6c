#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/keyboard_api.h"

namespace lumenor::win32 {

// WH_KEYBOARD_LL on a thread of its own with a message loop. One per process: the hook
// procedure reaches the instance that was started last.
class Win32Keyboard final : public KeyboardApi {
 public:
  ~Win32Keyboard() override;

  bool key_held(std::uint32_t vk) override;
  void start(Callback callback) override;
  // Raw input sees every key event the hook lets through; more of them than the hook saw
  // means the system stopped calling it.
  bool hook_alive() override;
  void reinstall() override;
  void stop() override;

  // For the hook procedure and the window procedure, on the hook's thread.
  bool on_event(const KeyEvent& event);
  void on_raw_input() { ++raw_events_; }

 private:
  void run();
  void install();

  Callback callback_;
  std::jthread thread_;
  std::atomic<std::uint32_t> thread_id_{0};
  std::atomic<bool> installed_{false};
  std::atomic<std::uint64_t> hook_events_{0};
  std::atomic<std::uint64_t> raw_events_{0};
  void* hook_ = nullptr;  // HHOOK, touched only on the hook's thread
};

}  // namespace lumenor::win32
