#pragma once
#include "platform/system_controls_api.h"

namespace lumenor::win32 {

// Core Audio's default endpoint (COM entered as a multithreaded apartment on every call, never
// left) and the Bluetooth radio search.
class Win32SystemControls final : public SystemControls {
 public:
  std::unique_ptr<AudioEndpoint> default_audio_endpoint() override;
  bool bluetooth_radio() override;
  bool lock_workstation() override;
};

}  // namespace lumenor::win32
