#pragma once
#include <map>
#include <mutex>
#include <string>

#include "platform/environment.h"

namespace lumenor::sim {

// Scripted variables; names compare without ASCII case, as Windows does.
class SimEnvironment final : public EnvironmentApi {
 public:
  SimEnvironment() = default;
  // Starts with these variables.
  explicit SimEnvironment(const Environment& start);
  void set(const std::string& name, std::string value);
  void set_known_folder(KnownFolder folder, std::string path);

  std::optional<std::string> variable(const std::string& name) override;
  std::optional<std::string> known_folder(KnownFolder folder) override;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> values_;  // by lower-case name
  std::map<KnownFolder, std::string> folders_;
};

}  // namespace lumenor::sim
