/*
 * Declares the Win32 implementation of RegistryApi: reads of string and binary values, creation of
 * keys and deletion of values. Every method names its place by root and subkey, and the class has
 * no data members, so no state links one call to the next.
 */
#pragma once
#include "platform/registry_api.h"

namespace lumenor::win32 {

class Win32Registry final : public RegistryApi {
 public:
  std::vector<RegistryValue> string_values(RegistryRoot root, const std::string& subkey) override;
  std::unique_ptr<RegistryKey> create_key(RegistryRoot root, const std::string& subkey,
                                          std::uint32_t access) override;
  std::optional<std::vector<std::uint8_t>> binary_value(RegistryRoot root, const std::string& subkey,
                                                        const std::string& name) override;
  bool delete_value(RegistryRoot root, const std::string& subkey, const std::string& name) override;
  KeyMade create_volatile_key(RegistryRoot root, const std::string& subkey) override;
};

}  // namespace lumenor::win32
