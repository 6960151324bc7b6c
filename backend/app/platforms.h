#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace lumenor {

// The seams of one platform, owned together, plus the main window where the platform has one.
class Platforms {
 public:
  virtual ~Platforms() = default;
  virtual Platform platform() = 0;
  virtual std::optional<win::Hwnd> open_main_window() = 0;
  virtual void on_main_window_resized(std::function<void()> listener) = 0;
};

// "sim" everywhere; "win32" on Windows. Null for an unknown name.
std::unique_ptr<Platforms> make_platform(const std::string& name);
std::string default_platform_name();

}  // namespace lumenor
