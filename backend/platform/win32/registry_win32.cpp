#include "platform/registry_api.h"
#include "platform/win32/utf16.h"

// After the project headers: its macros share the names of the values in win32_values.h.
#include <windows.h>

namespace lumenor {

namespace {

HKEY root_key(RegistryRoot root) {
  return root == RegistryRoot::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

class Win32Registry final : public RegistryApi {
 public:
  std::vector<RegistryValue> string_values(RegistryRoot root, const std::string& subkey) override {
    std::vector<RegistryValue> out;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root_key(root), win32::widen(subkey).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
      return out;
    DWORD max_name = 0, max_data = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &max_name,
                         &max_data, nullptr, nullptr) == ERROR_SUCCESS) {
      std::wstring name(max_name + 1, L'\0');
      std::vector<wchar_t> data(max_data / sizeof(wchar_t) + 2);
      for (DWORD i = 0;; ++i) {
        DWORD name_size = static_cast<DWORD>(name.size());
        DWORD data_size = static_cast<DWORD>((data.size() - 1) * sizeof(wchar_t));
        DWORD type = 0;
        const LONG r = RegEnumValueW(key, i, name.data(), &name_size, nullptr, &type,
                                     reinterpret_cast<BYTE*>(data.data()), &data_size);
        if (r != ERROR_SUCCESS) break;  // ERROR_NO_MORE_ITEMS, or the key changed under us
        if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
        std::wstring_view value(data.data(), data_size / sizeof(wchar_t));
        while (!value.empty() && value.back() == L'\0') value.remove_suffix(1);
        out.push_back({win32::narrow(std::wstring_view(name.data(), name_size)), win32::narrow(value),
                       type == REG_EXPAND_SZ});
      }
    }
    RegCloseKey(key);
    return out;
  }

  RegistryWrite write_string(RegistryRoot root, const std::string& subkey, const std::string& name,
                             const std::string& value) override {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root_key(root), win32::widen(subkey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
      return RegistryWrite::open_failed;
    const std::wstring data = win32::widen(value);
    const LONG r = RegSetValueExW(key, win32::widen(name).c_str(), 0, REG_SZ,
                                  reinterpret_cast<const BYTE*>(data.c_str()),
                                  static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return r == ERROR_SUCCESS ? RegistryWrite::ok : RegistryWrite::write_failed;
  }
};

}  // namespace

std::unique_ptr<RegistryApi> make_system_registry() { return std::make_unique<Win32Registry>(); }

}  // namespace lumenor
