#pragma once
// The system controls seam: the default audio output device and the Bluetooth radio.
#include <memory>
#include <optional>

namespace lumenor {

// The endpoint volume of one audio device, released when destroyed.
class AudioEndpoint {
 public:
  virtual ~AudioEndpoint() = default;
  virtual std::optional<float> volume() = 0;  // master volume scalar, 0.0 to 1.0
  virtual std::optional<bool> muted() = 0;
  [[nodiscard]] virtual bool set_volume(float scalar) = 0;
  [[nodiscard]] virtual bool set_muted(bool muted) = 0;
};

class SystemControls {
 public:
  virtual ~SystemControls() = default;
  // The default render endpoint of the console role, looked up anew; none when any step fails.
  // Used and dropped on the thread that asked for it: it holds that thread's COM apartment.
  virtual std::unique_ptr<AudioEndpoint> default_audio_endpoint() = 0;
  // True when a Bluetooth radio is found.
  virtual bool bluetooth_radio() = 0;
  // LockWorkStation: the session's lock screen; false when it could not be asked for.
  virtual bool lock_workstation() = 0;
};

}  // namespace lumenor
