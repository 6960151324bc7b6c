#pragma once
// Scripted system controls and shell links; both record what was asked of them.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/shell_links_api.h"
#include "platform/system_controls_api.h"

namespace lumenor::sim {

// An audio device at half volume and no Bluetooth radio until told otherwise.
class SimSystemControls final : public SystemControls {
 public:
  std::unique_ptr<AudioEndpoint> default_audio_endpoint() override;
  bool bluetooth_radio() override;
  bool lock_workstation() override;

  // No endpoint at all, as on a machine without an output device.
  void remove_endpoint();
  void set_audio(float volume, bool muted);
  // The endpoint is found but every read and write on it fails.
  void fail_endpoint_calls();
  void set_bluetooth(bool present);
  float volume();
  bool muted();
  // Every value the shell set, in order.
  std::vector<float> volume_sets();
  std::vector<bool> mute_sets();
  int locks();

 private:
  class Endpoint;
  std::mutex mutex_;
  bool endpoint_ = true;
  bool failing_ = false;
  float volume_ = 0.5f;
  bool muted_ = false;
  bool bluetooth_ = false;
  int locks_ = 0;
  std::vector<float> volume_sets_;
  std::vector<bool> mute_sets_;
};

// Folders of files; a file is a loadable shortcut when it has link data, damaged otherwise.
class SimShellLinks final : public ShellLinks {
 public:
  bool enter_apartment() override;
  void leave_apartment() override;
  std::vector<std::string> folder_entries(const std::string& folder) override;
  std::optional<LinkData> load(const std::string& path) override;
  std::optional<IconPixels> icon(const std::string& path) override;

  // Adds a file to the folder (kept in the order added); the folder starts to exist.
  void add_file(const std::string& folder, const std::string& name, std::optional<LinkData> link);
  // Targets whose icon the shell can render.
  void set_icon(const std::string& target, IconPixels pixels);
  // Apartments entered and not yet left.
  int apartments();

 private:
  static std::string folder_key(std::string path);

  std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> folders_;
  std::map<std::string, std::optional<LinkData>> files_;  // by full path
  std::map<std::string, IconPixels> icons_;
  int apartments_ = 0;
};

}  // namespace lumenor::sim
