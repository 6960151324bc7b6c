#include "platform/win32/system_controls_win32.h"

// After the project headers: its macros share the names of the values in win32_values.h.
#include <windows.h>

#include <bluetoothapis.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include "platform/win32/win32_handle.h"

namespace lumenor::win32 {

namespace {

class Endpoint final : public AudioEndpoint {
 public:
  explicit Endpoint(ComPtr<IAudioEndpointVolume> volume) : volume_(std::move(volume)) {}

  std::optional<float> volume() override {
    float level = 0;
    if (FAILED(volume_->GetMasterVolumeLevelScalar(&level))) return std::nullopt;
    return level;
  }
  std::optional<bool> muted() override {
    BOOL mute = FALSE;
    if (FAILED(volume_->GetMute(&mute))) return std::nullopt;
    return mute != FALSE;
  }
  bool set_volume(float scalar) override {
    return SUCCEEDED(volume_->SetMasterVolumeLevelScalar(scalar, nullptr));
  }
  bool set_muted(bool muted) override { return SUCCEEDED(volume_->SetMute(muted ? TRUE : FALSE, nullptr)); }

 private:
  ComPtr<IAudioEndpointVolume> volume_;
};

}  // namespace

std::unique_ptr<AudioEndpoint> Win32SystemControls::default_audio_endpoint() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ComPtr<IMMDeviceEnumerator> enumerator;
  ComPtr<IMMDevice> device;
  ComPtr<IAudioEndpointVolume> volume;
  if (SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                 __uuidof(IMMDeviceEnumerator), enumerator.out_void())) &&
      SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.out())))
    device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr, volume.out_void());
  if (!volume) return nullptr;
  return std::make_unique<Endpoint>(std::move(volume));
}

bool Win32SystemControls::bluetooth_radio() {
  BLUETOOTH_FIND_RADIO_PARAMS params{};
  params.dwSize = sizeof(params);
  Handle radio;
  HBLUETOOTH_RADIO_FIND find = BluetoothFindFirstRadio(&params, radio.out());
  if (!find) return false;
  BluetoothFindRadioClose(find);
  return true;
}

bool Win32SystemControls::lock_workstation() { return LockWorkStation() != FALSE; }

}  // namespace lumenor::win32
