#pragma once
// The registry seam: the environment keys a terminal reads, the one string value shell
// registration writes, and what the logon shell's start-up programs need.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumenor {

enum class RegistryRoot { local_machine, current_user };

// What creating a key found.
enum class KeyMade { created, existed, failed };

struct RegistryValue {
  std::string name;
  std::string data;
  bool expand = false;  // REG_EXPAND_SZ: %NAME% references are left for the reader to expand
  bool operator==(const RegistryValue&) const = default;
};

// An open key, closed when destroyed.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  // Sets a REG_SZ value: the text and one NUL unit, the NUL counted in the data size.
  [[nodiscard]] virtual bool set_string(const std::string& name, const std::string& value) = 0;
  // Removes a value; true also when there was none.
  [[nodiscard]] virtual bool delete_value(const std::string& name) = 0;
};

class RegistryApi {
 public:
  virtual ~RegistryApi() = default;
  // The string values of a key in the registry's order; empty when the key cannot be opened.
  virtual std::vector<RegistryValue> string_values(RegistryRoot root, const std::string& subkey) = 0;
  // Opens the key with these access rights, creating it when missing (non-volatile); none when
  // that fails.
  virtual std::unique_ptr<RegistryKey> create_key(RegistryRoot root, const std::string& subkey,
                                                  std::uint32_t access) = 0;
  // The bytes of a REG_BINARY value; none when the key or value is missing or of another type.
  virtual std::optional<std::vector<std::uint8_t>> binary_value(RegistryRoot root, const std::string& subkey,
                                                                const std::string& name) = 0;
  // Deletes one value; false when it could not be deleted (or was not there).
  [[nodiscard]] virtual bool delete_value(RegistryRoot root, const std::string& subkey,
                                          const std::string& name) = 0;
  // Creates a key that lives only as long as the hive is loaded (until logoff or shutdown).
  virtual KeyMade create_volatile_key(RegistryRoot root, const std::string& subkey) = 0;
};

}  // namespace lumenor
