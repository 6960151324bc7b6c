#include "platform/sim/sim_registry.h"

#include <algorithm>

#include "text/text.h"

namespace lumenor::sim {

SimRegistry::Key SimRegistry::key(RegistryRoot root, const std::string& subkey) {
  return {root, text::to_lower_ascii(subkey)};
}

std::vector<RegistryValue> SimRegistry::string_values(RegistryRoot root, const std::string& subkey) {
  std::lock_guard lock(mutex_);
  auto it = keys_.find(key(root, subkey));
  return it == keys_.end() ? std::vector<RegistryValue>{} : it->second;
}

RegistryWrite SimRegistry::write_string(RegistryRoot root, const std::string& subkey, const std::string& name,
                                        const std::string& value) {
  {
    std::lock_guard lock(mutex_);
    auto refused = refused_.find(key(root, subkey));
    if (refused != refused_.end()) return refused->second;
  }
  set(root, subkey, {name, value, false});
  return RegistryWrite::ok;
}

void SimRegistry::set(RegistryRoot root, const std::string& subkey, RegistryValue value) {
  std::lock_guard lock(mutex_);
  auto& values = keys_[key(root, subkey)];
  auto same = std::find_if(values.begin(), values.end(),
                           [&](const RegistryValue& v) { return text::iequals_ascii(v.name, value.name); });
  if (same != values.end())
    *same = std::move(value);
  else
    values.push_back(std::move(value));
}

void SimRegistry::refuse_writes(RegistryRoot root, const std::string& subkey, RegistryWrite how) {
  std::lock_guard lock(mutex_);
  refused_[key(root, subkey)] = how;
}

}  // namespace lumenor::sim
