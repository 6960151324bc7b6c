/*
 * Keeps scripted variables and known folders in two maps under one mutex; names are lowered on
 * both storing and lookup, so "Path" finds what "PATH" set.
 */
#include "platform/sim/sim_environment.h"

#include "text/text.h"

namespace lumenor::sim {

SimEnvironment::SimEnvironment(const Environment& start) {
  // Names that differ only in case share one entry, and the last one in start wins.
  for (const EnvVar& v : start) values_[text::to_lower_ascii(v.name)] = v.value;
}

void SimEnvironment::set(const std::string& name, std::string value) {
  std::lock_guard lock(mutex_);
  values_[text::to_lower_ascii(name)] = std::move(value);
}

void SimEnvironment::set_known_folder(KnownFolder folder, std::string path) {
  std::lock_guard lock(mutex_);
  folders_[folder] = std::move(path);
}

std::optional<std::string> SimEnvironment::known_folder(KnownFolder folder) {
  std::lock_guard lock(mutex_);
  const auto it = folders_.find(folder);
  if (it == folders_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> SimEnvironment::variable(const std::string& name) {
  std::lock_guard lock(mutex_);
  const auto it = values_.find(text::to_lower_ascii(name));
  // A variable set to an empty string is still found; only a name that was not stored gives none.
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

}  // namespace lumenor::sim
