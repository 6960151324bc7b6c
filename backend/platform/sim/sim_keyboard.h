#pragma once
#include <mutex>
#include <set>
#include <vector>

#include "platform/keyboard_api.h"

namespace lumenor::sim {

// A keyboard that tests drive: they hold keys and feed events through the hook on their own
// thread, as the system would on the hook's.
class SimKeyboard final : public KeyboardApi {
 public:
  void hold(std::uint32_t vk);
  void release(std::uint32_t vk);
  // True when the hook swallowed the event; without a hook every event passes.
  bool feed(std::uint32_t message, std::uint32_t vk, int code = 0);
  // The system removes the hook, as after a callback that outlasted its time-out.
  void drop_hook();
  // While refused, installing the hook fails.
  void refuse_installs(bool refuse);
  // The keys whose state was read since the last call, in order.
  std::vector<std::uint32_t> take_queried();
  int installs();

  bool key_held(std::uint32_t vk) override;
  void start(Callback callback) override;
  bool hook_alive() override;
  void reinstall() override;
  void stop() override;

 private:
  void install();  // with the lock held

  std::mutex mutex_;
  std::set<std::uint32_t> held_;
  std::vector<std::uint32_t> queried_;
  Callback callback_;
  bool installed_ = false;
  bool refused_ = false;
  int installs_ = 0;
};

}  // namespace lumenor::sim
