/*
 * Models the keyboard hook as a flag beside a stored callback. start() stores the callback and
 * tries to install; feed() hands events to it until drop_hook() or stop() clears the flag, and
 * reinstall() tries again as long as a callback is stored.
 */
#include "platform/sim/sim_keyboard.h"

#include <utility>

namespace lumenor::sim {

void SimKeyboard::hold(std::uint32_t vk) {
  std::lock_guard lock(mutex_);
  held_.insert(vk);
}

void SimKeyboard::release(std::uint32_t vk) {
  std::lock_guard lock(mutex_);
  held_.erase(vk);
}

bool SimKeyboard::feed(std::uint32_t message, std::uint32_t vk, int code) {
  Callback callback;
  {
    std::lock_guard lock(mutex_);
    if (!installed_) return false;
    // Calling a copy after the lock ends lets the callback use key_held() or stop() without
    // deadlocking on this mutex.
    callback = callback_;
  }
  return callback({code, message, vk});
}

void SimKeyboard::drop_hook() {
  std::lock_guard lock(mutex_);
  installed_ = false;
}

void SimKeyboard::refuse_installs(bool refuse) {
  std::lock_guard lock(mutex_);
  refused_ = refuse;
}

std::vector<std::uint32_t> SimKeyboard::take_queried() {
  std::lock_guard lock(mutex_);
  return std::exchange(queried_, {});
}

int SimKeyboard::installs() {
  std::lock_guard lock(mutex_);
  return installs_;
}

void SimKeyboard::install() {
  // A refused install also clears a hook that was already in place, and is not counted.
  installed_ = !refused_;
  if (installed_) ++installs_;
}

bool SimKeyboard::key_held(std::uint32_t vk) {
  std::lock_guard lock(mutex_);
  queried_.push_back(vk);
  return held_.count(vk) > 0;
}

void SimKeyboard::start(Callback callback) {
  std::lock_guard lock(mutex_);
  callback_ = std::move(callback);
  install();
}

bool SimKeyboard::hook_alive() {
  std::lock_guard lock(mutex_);
  return installed_;
}

void SimKeyboard::reinstall() {
  std::lock_guard lock(mutex_);
  if (callback_) install();
}

void SimKeyboard::stop() {
  std::lock_guard lock(mutex_);
  installed_ = false;
  callback_ = nullptr;
}

}  // namespace lumenor::sim
