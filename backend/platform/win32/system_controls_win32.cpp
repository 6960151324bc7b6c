#include "platform/win32/system_controls_win32.h"

#include <windows.h>

#include <bluetoothapis.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <utility>

#include "platform/win32/win32_handle.h"

namespace lumenor::win32 {

namespace {

// The calling thread's COM apartment for as long as the endpoint lives, left as it was after:
// a pooled worker kept in the multithreaded apartment would make the shell calls made on it
// later fail or misbehave.
class Apartment {
 public:
  Apartment() : entered_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
  ~Apartment() {
    if (entered_) CoUninitialize();
  }
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;

 private:
  // False for a thread already in a single-threaded apartment (RPC_E_CHANGED_MODE), where the
  // endpoint works as well.
  bool entered_;
};

class Endpoint final : public AudioEndpoint {
 public:
  Endpoint(std::unique_ptr<Apartment> apartment, ComPtr<IAudioEndpointVolume> volume)
      : apartment_(std::move(apartment)), volume_(std::move(volume)) {}

  std::optional<float> volume() override {
    float level = 0;
    // The scalar runs from 0.0 for silent to 1.0 for full, not in decibels.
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
  std::unique_ptr<Apartment> apartment_;  // first in, last out: released after the interface
  ComPtr<IAudioEndpointVolume> volume_;
};

}  // namespace

std::unique_ptr<AudioEndpoint> Win32SystemControls::default_audio_endpoint() {
  auto apartment = std::make_unique<Apartment>();
  ComPtr<IAudioEndpointVolume> volume;
  {
    ComPtr<IMMDeviceEnumerator> enumerator;
    ComPtr<IMMDevice> device;
    if (SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                   __uuidof(IMMDeviceEnumerator), enumerator.out_void())) &&
        SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.out())))
      device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr, volume.out_void());
  }
  if (!volume) return nullptr;  // the apartment is left here, after the interfaces
  return std::make_unique<Endpoint>(std::move(apartment), std::move(volume));
}

bool Win32SystemControls::bluetooth_radio() {
  // Looked up at run time: where the Bluetooth library is missing the program must still load.
  using FindFirst = HBLUETOOTH_RADIO_FIND(WINAPI*)(const BLUETOOTH_FIND_RADIO_PARAMS*, HANDLE*);
  using FindClose = BOOL(WINAPI*)(HBLUETOOTH_RADIO_FIND);
  static const auto [find_first, find_close] = [] {
    const HMODULE library = LoadLibraryExW(L"bthprops.cpl", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!library) return std::pair<FindFirst, FindClose>{nullptr, nullptr};
    return std::pair{reinterpret_cast<FindFirst>(
                         reinterpret_cast<void*>(GetProcAddress(library, "BluetoothFindFirstRadio"))),
                     reinterpret_cast<FindClose>(
                         reinterpret_cast<void*>(GetProcAddress(library, "BluetoothFindRadioClose")))};
  }();
  if (!find_first || !find_close) return false;
  BLUETOOTH_FIND_RADIO_PARAMS params{};
  params.dwSize = sizeof(params);
  Handle radio;
  HBLUETOOTH_RADIO_FIND find = find_first(&params, radio.out());
  if (!find) return false;
  find_close(find);
  return true;
}

bool Win32SystemControls::lock_workstation() { return LockWorkStation() != FALSE; }

}  // namespace lumenor::win32
