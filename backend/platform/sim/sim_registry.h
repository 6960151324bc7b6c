#pragma once
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry_api.h"

namespace lumenor::sim {

// An in-memory registry; key names compare without ASCII case, as Windows does.
class SimRegistry final : public RegistryApi {
 public:
  std::vector<RegistryValue> string_values(RegistryRoot root, const std::string& subkey) override;
  RegistryWrite write_string(RegistryRoot root, const std::string& subkey, const std::string& name,
                             const std::string& value) override;

  // Sets a value, replacing one of the same name (any case).
  void set(RegistryRoot root, const std::string& subkey, RegistryValue value);
  // Makes every write to the key fail at the open (as without the rights) or at the write.
  void refuse_writes(RegistryRoot root, const std::string& subkey, RegistryWrite how);

 private:
  using Key = std::pair<RegistryRoot, std::string>;  // subkey lower-cased
  static Key key(RegistryRoot root, const std::string& subkey);

  std::mutex mutex_;
  std::map<Key, std::vector<RegistryValue>> keys_;
  std::map<Key, RegistryWrite> refused_;
};

}  // namespace lumenor::sim
