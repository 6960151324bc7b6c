#pragma once
// The environment the shell runs in: the variables and the system's known folders, and nothing
// derived from them (the folders the shell uses are decided in platform/paths.h).
#include <optional>
#include <string>
#include <vector>

namespace lumenor {

struct EnvVar {
  std::string name;
  std::string value;
  bool operator==(const EnvVar&) const = default;
};
using Environment = std::vector<EnvVar>;

// The folders the system knows by id, wherever the user or a policy moved them (folder
// redirection, a cloud-backed Desktop).
enum class KnownFolder {
  desktop,
  public_desktop,
  programs,         // the user's Start menu programs
  common_programs,  // every user's
  startup,
  common_startup,
};

class EnvironmentApi {
 public:
  virtual ~EnvironmentApi() = default;
  // The folder's path (UTF-8); none where the system has no such folder or cannot tell.
  virtual std::optional<std::string> known_folder(KnownFolder folder) = 0;
  // None when the variable is not set. Names compare as the platform compares them. The value
  // is UTF-8 on Windows (one that is not valid UTF-16 is not text, so it counts as not set)
  // and the bytes as they are elsewhere.
  virtual std::optional<std::string> variable(const std::string& name) = 0;
};

// This process's own environment: the only reader of it, on every platform.
class ProcessEnvironment final : public EnvironmentApi {
 public:
  std::optional<std::string> variable(const std::string& name) override;
  std::optional<std::string> known_folder(KnownFolder folder) override;
  // Every variable, in the process's own order.
  Environment all();
};

}  // namespace lumenor
