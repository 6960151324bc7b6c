#pragma once
// The environment the shell runs in: the variables, and nothing derived from them (the folders
// the shell uses are decided in platform/paths.h).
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

class EnvironmentApi {
 public:
  virtual ~EnvironmentApi() = default;
  // None when the variable is not set. Names compare as the platform compares them. The value
  // is UTF-8 on Windows (one that is not valid UTF-16 is not text, so it counts as not set)
  // and the bytes as they are elsewhere.
  virtual std::optional<std::string> variable(const std::string& name) = 0;
};

// This process's own environment: the only reader of it, on every platform.
class ProcessEnvironment final : public EnvironmentApi {
 public:
  std::optional<std::string> variable(const std::string& name) override;
  // Every variable, in the process's own order.
  Environment all();
};

}  // namespace lumenor
