#include "platform/win32/system_controls_win32.h"

// After the project headers: its macros share the names of the values in win32_values.h.
#include <windows.h>

#include <bluetoothapis.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

namespace lumenor::win32 {

namespace {

template <class T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

class Endpoint final : public AudioEndpoint {
 public:
  explicit Endpoint(IAudioEndpointVolume* volume) : volume_(volume) {}
  ~Endpoint() override { release(volume_); }
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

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
  IAudioEndpointVolume* volume_;
};

}  // namespace

std::unique_ptr<AudioEndpoint> Win32SystemControls::default_audio_endpoint() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IMMDeviceEnumerator* enumerator = nullptr;
  IMMDevice* device = nullptr;
  IAudioEndpointVolume* volume = nullptr;
  if (SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                 __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&enumerator))) &&
      SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device)))
    device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&volume));
  release(device);
  release(enumerator);
  if (!volume) return nullptr;
  return std::make_unique<Endpoint>(volume);
}

bool Win32SystemControls::bluetooth_radio() {
  BLUETOOTH_FIND_RADIO_PARAMS params{};
  params.dwSize = sizeof(params);
  HANDLE radio = nullptr;
  HBLUETOOTH_RADIO_FIND find = BluetoothFindFirstRadio(&params, &radio);
  if (!find) return false;
  if (radio) CloseHandle(radio);
  BluetoothFindRadioClose(find);
  return true;
}

}  // namespace lumenor::win32
