#pragma once
// The registry seam: the environment keys a terminal reads, and the one string value shell
// registration writes.
#include <memory>
#include <string>
#include <vector>

namespace lumenor {

enum class RegistryRoot { local_machine, current_user };

struct RegistryValue {
  std::string name;
  std::string data;
  bool expand = false;  // REG_EXPAND_SZ: %NAME% references are left for the reader to expand
  bool operator==(const RegistryValue&) const = default;
};

enum class RegistryWrite { ok, open_failed, write_failed };

class RegistryApi {
 public:
  virtual ~RegistryApi() = default;
  // The string values of a key in the registry's order; empty when the key cannot be opened.
  virtual std::vector<RegistryValue> string_values(RegistryRoot root, const std::string& subkey) = 0;
  // Opens (creating it when missing) the key for writing and sets a REG_SZ value.
  virtual RegistryWrite write_string(RegistryRoot root, const std::string& subkey, const std::string& name,
                                     const std::string& value) = 0;
};

// The machine's registry on Windows; an empty sim registry elsewhere.
std::unique_ptr<RegistryApi> make_system_registry();

}  // namespace lumenor
