#include "platform/sim/sim_system.h"

namespace lumenor::sim {

class SimSystemControls::Endpoint final : public AudioEndpoint {
 public:
  explicit Endpoint(SimSystemControls& owner) : owner_(owner) {}
  std::optional<float> volume() override {
    std::lock_guard lock(owner_.mutex_);
    if (owner_.failing_) return std::nullopt;
    return owner_.volume_;
  }
  std::optional<bool> muted() override {
    std::lock_guard lock(owner_.mutex_);
    if (owner_.failing_) return std::nullopt;
    return owner_.muted_;
  }
  bool set_volume(float scalar) override {
    std::lock_guard lock(owner_.mutex_);
    if (owner_.failing_) return false;
    owner_.volume_ = scalar;
    owner_.volume_sets_.push_back(scalar);
    return true;
  }
  bool set_muted(bool muted) override {
    std::lock_guard lock(owner_.mutex_);
    if (owner_.failing_) return false;
    owner_.muted_ = muted;
    owner_.mute_sets_.push_back(muted);
    return true;
  }

 private:
  SimSystemControls& owner_;
};

std::unique_ptr<AudioEndpoint> SimSystemControls::default_audio_endpoint() {
  std::lock_guard lock(mutex_);
  if (!endpoint_) return nullptr;
  return std::make_unique<Endpoint>(*this);
}

bool SimSystemControls::bluetooth_radio() {
  std::lock_guard lock(mutex_);
  return bluetooth_;
}

void SimSystemControls::remove_endpoint() {
  std::lock_guard lock(mutex_);
  endpoint_ = false;
}

void SimSystemControls::set_audio(float volume, bool muted) {
  std::lock_guard lock(mutex_);
  endpoint_ = true;
  volume_ = volume;
  muted_ = muted;
}

void SimSystemControls::fail_endpoint_calls() {
  std::lock_guard lock(mutex_);
  failing_ = true;
}

void SimSystemControls::set_bluetooth(bool present) {
  std::lock_guard lock(mutex_);
  bluetooth_ = present;
}

float SimSystemControls::volume() {
  std::lock_guard lock(mutex_);
  return volume_;
}

bool SimSystemControls::muted() {
  std::lock_guard lock(mutex_);
  return muted_;
}

std::vector<float> SimSystemControls::volume_sets() {
  std::lock_guard lock(mutex_);
  return volume_sets_;
}

std::vector<bool> SimSystemControls::mute_sets() {
  std::lock_guard lock(mutex_);
  return mute_sets_;
}

bool SimShellLinks::enter_apartment() {
  std::lock_guard lock(mutex_);
  ++apartments_;
  return true;
}

void SimShellLinks::leave_apartment() {
  std::lock_guard lock(mutex_);
  --apartments_;
}

std::vector<std::string> SimShellLinks::folder_entries(const std::string& folder) {
  std::lock_guard lock(mutex_);
  auto it = folders_.find(folder);
  return it == folders_.end() ? std::vector<std::string>{} : it->second;
}

std::optional<LinkData> SimShellLinks::load(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = files_.find(path);
  return it == files_.end() ? std::nullopt : it->second;
}

std::optional<IconPixels> SimShellLinks::icon(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = icons_.find(path);
  if (it == icons_.end()) return std::nullopt;
  return it->second;
}

Expected<ShellStarted> SimShellLinks::open(const std::string& file, const std::string& parameters,
                                           bool elevated) {
  OpenHandler handler;
  {
    std::lock_guard lock(mutex_);
    opens_.push_back({file, parameters, elevated});
    handler = open_handler_;
  }
  if (!handler) return Error{"The system cannot find the file specified.", 2};
  return handler({file, parameters, elevated});
}

void SimShellLinks::on_open(OpenHandler handler) {
  std::lock_guard lock(mutex_);
  open_handler_ = std::move(handler);
}

std::vector<SimShellLinks::Open> SimShellLinks::opens() {
  std::lock_guard lock(mutex_);
  return opens_;
}

void SimShellLinks::add_file(const std::string& folder, const std::string& name,
                             std::optional<LinkData> link) {
  std::lock_guard lock(mutex_);
  folders_[folder].push_back(name);
  files_[folder + "\\" + name] = std::move(link);
}

void SimShellLinks::set_icon(const std::string& target, IconPixels pixels) {
  std::lock_guard lock(mutex_);
  icons_[target] = std::move(pixels);
}

int SimShellLinks::apartments() {
  std::lock_guard lock(mutex_);
  return apartments_;
}

}  // namespace lumenor::sim
