#include "platform/win32/registry_win32.h"
#include "platform/win32/utf16.h"

#include <windows.h>

#include "platform/win32/win32_handle.h"

namespace lumenor::win32 {

namespace {

HKEY root_key(RegistryRoot root) {
  return root == RegistryRoot::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

class Key final : public RegistryKey {
 public:
  explicit Key(RegistryKeyHandle key) : key_(std::move(key)) {}
  bool set_string(const std::string& name, const std::string& value) override {
    const std::wstring data = widen(value);
    return RegSetValueExW(key_.get(), widen(name).c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  bool delete_value(const std::string& name) override {
    const LSTATUS status = RegDeleteValueW(key_.get(), widen(name).c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
  }

 private:
  RegistryKeyHandle key_;
};

}  // namespace

std::vector<RegistryValue> Win32Registry::string_values(RegistryRoot root, const std::string& subkey) {
  std::vector<RegistryValue> out;
  RegistryKeyHandle key;
  if (RegOpenKeyExW(root_key(root), widen(subkey).c_str(), 0, KEY_READ, key.out()) != ERROR_SUCCESS)
    return out;
  DWORD max_name = 0, max_data = 0;
  if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &max_name,
                       &max_data, nullptr, nullptr) == ERROR_SUCCESS) {
    // The reported longest name leaves out its terminator, hence the extra character.
    std::wstring name(max_name + 1, L'\0');
    // A longest value of 10 bytes gives 5 + 2 = 7 characters, of which 12 bytes are offered below;
    // the spare room also covers an odd byte count.
    std::vector<wchar_t> data(max_data / sizeof(wchar_t) + 2);
    for (DWORD i = 0;; ++i) {
      // Both sizes go in as capacity and come back as length, so they are set again on each pass.
      DWORD name_size = static_cast<DWORD>(name.size());
      DWORD data_size = static_cast<DWORD>((data.size() - 1) * sizeof(wchar_t));
      DWORD type = 0;
      const LONG r = RegEnumValueW(key.get(), i, name.data(), &name_size, nullptr, &type,
                                   reinterpret_cast<BYTE*>(data.data()), &data_size);
      if (r != ERROR_SUCCESS) break;  // ERROR_NO_MORE_ITEMS, or the key changed under us
      if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
      // Stored data may end with no NUL, one or several, so the length comes from the byte count
      // and trailing NULs are cut.
      std::wstring_view value(data.data(), data_size / sizeof(wchar_t));
      while (!value.empty() && value.back() == L'\0') value.remove_suffix(1);
      out.push_back(
          {narrow(std::wstring_view(name.data(), name_size)), narrow(value), type == REG_EXPAND_SZ});
    }
  }
  return out;
}

std::unique_ptr<RegistryKey> Win32Registry::create_key(RegistryRoot root, const std::string& subkey,
                                                       std::uint32_t access) {
  RegistryKeyHandle key;
  // Opens the key if it exists already. The access mask must include the right to set values for
  // set_string to succeed.
  if (RegCreateKeyExW(root_key(root), widen(subkey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                      nullptr, key.out(), nullptr) != ERROR_SUCCESS)
    return nullptr;
  return std::make_unique<Key>(std::move(key));
}

std::optional<std::vector<std::uint8_t>> Win32Registry::binary_value(RegistryRoot root,
                                                                     const std::string& subkey,
                                                                     const std::string& name) {
  const std::wstring key = widen(subkey), value = widen(name);
  DWORD size = 0;
  if (RegGetValueW(root_key(root), key.c_str(), value.c_str(), RRF_RT_REG_BINARY, nullptr, nullptr, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  std::vector<std::uint8_t> data(size);
  if (RegGetValueW(root_key(root), key.c_str(), value.c_str(), RRF_RT_REG_BINARY, nullptr, data.data(),
                   &size) != ERROR_SUCCESS)
    return std::nullopt;
  data.resize(size);
  return data;
}

bool Win32Registry::delete_value(RegistryRoot root, const std::string& subkey, const std::string& name) {
  return RegDeleteKeyValueW(root_key(root), widen(subkey).c_str(), widen(name).c_str()) == ERROR_SUCCESS;
}

KeyMade Win32Registry::create_volatile_key(RegistryRoot root, const std::string& subkey) {
  RegistryKeyHandle key;
  DWORD disposition = 0;
  if (RegCreateKeyExW(root_key(root), widen(subkey).c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_READ,
                      nullptr, key.out(), &disposition) != ERROR_SUCCESS)
    return KeyMade::failed;
  return disposition == REG_CREATED_NEW_KEY ? KeyMade::created : KeyMade::existed;
}

}  // namespace lumenor::win32
