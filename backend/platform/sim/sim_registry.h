#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry_api.h"

namespace lumenor::sim {

// An in-memory registry; key names compare without ASCII case, as Windows does.
class SimRegistry final : public RegistryApi {
 public:
  struct Write {
    RegistryRoot root;
    std::string subkey;
    std::uint32_t access;
    std::string name;
    std::string value;
    bool deleted = false;  // the value was removed
    bool operator==(const Write&) const = default;
  };

  std::vector<RegistryValue> string_values(RegistryRoot root, const std::string& subkey) override;
  std::unique_ptr<RegistryKey> create_key(RegistryRoot root, const std::string& subkey,
                                          std::uint32_t access) override;
  std::optional<std::vector<std::uint8_t>> binary_value(RegistryRoot root, const std::string& subkey,
                                                        const std::string& name) override;
  bool delete_value(RegistryRoot root, const std::string& subkey, const std::string& name) override;
  KeyMade create_volatile_key(RegistryRoot root, const std::string& subkey) override;

  // Sets a value, replacing one of the same name (any case).
  void set(RegistryRoot root, const std::string& subkey, RegistryValue value);
  // Sets a REG_BINARY value, replacing one of the same name (any case).
  void set_binary(RegistryRoot root, const std::string& subkey, const std::string& name,
                  std::vector<std::uint8_t> data);
  // Whether the key exists (made by a write, a set or a create).
  bool has_key(RegistryRoot root, const std::string& subkey);
  // Every deleted value as "key\\name", in order.
  std::vector<std::string> deletions();
  // Opening any key of the root for writing fails, as without administrator rights.
  void refuse_open(RegistryRoot root);
  // Writing values into the key fails after it was opened.
  void refuse_values(RegistryRoot root, const std::string& subkey);
  // Every successful value write or removal, in order.
  std::vector<Write> writes();

 private:
  class Key;
  using Path = std::pair<RegistryRoot, std::string>;  // subkey lower-cased
  static Path path(RegistryRoot root, const std::string& subkey);

  std::mutex mutex_;
  std::map<Path, std::vector<RegistryValue>> keys_;
  std::map<Path, std::map<std::string, std::vector<std::uint8_t>>> binaries_;  // names lower-cased
  std::vector<std::string> deletions_;
  std::set<RegistryRoot> refused_roots_;
  std::set<Path> refused_keys_;
  std::vector<Write> writes_;
};

}  // namespace lumenor::sim
