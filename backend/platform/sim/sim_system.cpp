/*
 * Holds scripted audio, Bluetooth and workstation-lock state, and a set of shortcut files kept in
 * memory. Audio goes through short-lived Endpoint objects that read and write their owner's
 * fields, so the state outlasts each of them. Shortcuts are listed by folder, loaded by full path
 * and given icons by target. Each of the two classes guards its own state with its own mutex.
 */
#include "platform/sim/sim_system.h"

#include <algorithm>

#include "text/text.h"

namespace lumenor::sim {

// Has no state of its own and must not outlive its owner. It tests failing_ on each call, so an
// endpoint obtained earlier starts to fail too.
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
    // Only sets made through an endpoint are listed; set_audio changes the level without a record.
    // Refused sets are not listed either.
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
  // Tested only here: an endpoint handed out before remove_endpoint goes on working.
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
  // Brings back an endpoint that was removed, but does not end the failures begun by
  // fail_endpoint_calls.
  endpoint_ = true;
  volume_ = volume;
  muted_ = muted;
}

void SimSystemControls::fail_endpoint_calls() {
  std::lock_guard lock(mutex_);
  failing_ = true;
}

bool SimSystemControls::lock_workstation() {
  std::lock_guard lock(mutex_);
  ++locks_;
  return true;
}

int SimSystemControls::locks() {
  std::lock_guard lock(mutex_);
  return locks_;
}

void SimSystemControls::set_bluetooth(bool present) {
  std::lock_guard lock(mutex_);
  bluetooth_ = present;
}

float SimSystemControls::volume() {
  std::lock_guard lock(mutex_);
  // Reads the field directly, so it answers even while endpoint calls fail.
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

// Windows paths name the same file in any case and with either slash.
std::string SimShellLinks::folder_key(std::string path) {
  for (char& c : path) c = c == '/' ? '\\' : c;
  return text::to_lower_ascii(path);
}

bool SimShellLinks::enter_apartment() {
  std::lock_guard lock(mutex_);
  ++apartments_;
  return true;
}

void SimShellLinks::leave_apartment() {
  std::lock_guard lock(mutex_);
  // Undoes one enter_apartment; the count is back at 0 when each entry was paired with a leave.
  --apartments_;
}

std::vector<std::string> SimShellLinks::folder_entries(const std::string& folder) {
  std::lock_guard lock(mutex_);
  auto it = folders_.find(folder_key(folder));
  return it == folders_.end() ? std::vector<std::string>{} : it->second;
}

std::optional<LinkData> SimShellLinks::load(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = files_.find(folder_key(path));
  // A damaged file is stored without link data, so it gives nullopt just as a missing one does,
  // though folder_entries still lists it.
  return it == files_.end() ? std::nullopt : it->second;
}

std::optional<IconPixels> SimShellLinks::icon(const std::string& path) {
  std::lock_guard lock(mutex_);
  // Unlike folders and files, icons are found by the exact text of the target, case and slashes
  // included.
  auto it = icons_.find(path);
  if (it == icons_.end()) return std::nullopt;
  return it->second;
}

void SimShellLinks::add_file(const std::string& folder, const std::string& name,
                             std::optional<LinkData> link) {
  std::lock_guard lock(mutex_);
  folders_[folder_key(folder)].push_back(name);
  files_[folder_key(folder + "\\" + name)] = std::move(link);
  // Its folders are entries of theirs, as on a disk, so a walk from a parent finds it.
  for (std::string child = folder;;) {
    const std::size_t cut = child.find_last_of("\\/");
    // Stops below the drive. For C:\Users\Public\Desktop, Desktop is entered in C:\Users\Public
    // and Public in C:\Users; then the cut falls right after the colon and the walk ends.
    if (cut == std::string::npos || cut == 0 || child[cut - 1] == ':') break;
    const std::string parent = child.substr(0, cut);
    auto& entries = folders_[folder_key(parent)];
    const std::string name = child.substr(cut + 1);
    // Two files in one folder walk the same parents, so the check keeps a folder from being listed
    // twice.
    if (std::find(entries.begin(), entries.end(), name) == entries.end()) entries.push_back(name);
    child = parent;
  }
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
