/*
 * Answers environment variables and known folders as narrow text converted from the system's wide
 * strings. For a single variable, missing and empty are different answers: no value against an
 * empty string.
 */
#include <cwchar>
#include <string_view>

#include "platform/environment.h"
#include "platform/win32/utf16.h"

#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

namespace lumenor {

std::optional<std::string> ProcessEnvironment::variable(const std::string& name) {
  const std::wstring wide = win32::widen(name);
  // The size includes the terminator, while the second call's count does not: "abc" gives n = 4,
  // then written = 3. An empty variable gives 1 and then 0, which is how it differs from a missing
  // one, where n is 0.
  const DWORD n = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  const DWORD written = GetEnvironmentVariableW(wide.c_str(), value.data(), n);
  value.resize(written < n ? written : 0);
  if (value.empty()) return std::string();
  const int size = static_cast<int>(value.size());
  const int bytes =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(), size, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::nullopt;  // a lone surrogate: not text
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(), size, out.data(), bytes, nullptr, nullptr);
  return out;
}

std::optional<std::string> ProcessEnvironment::known_folder(KnownFolder folder) {
  const KNOWNFOLDERID* id = nullptr;
  switch (folder) {
    case KnownFolder::desktop:
      id = &FOLDERID_Desktop;
      break;
    case KnownFolder::public_desktop:
      id = &FOLDERID_PublicDesktop;
      break;
    case KnownFolder::programs:
      id = &FOLDERID_Programs;
      break;
    case KnownFolder::common_programs:
      id = &FOLDERID_CommonPrograms;
      break;
    case KnownFolder::startup:
      id = &FOLDERID_Startup;
      break;
    case KnownFolder::common_startup:
      id = &FOLDERID_CommonStartup;
      break;
  }
  // Stays null for a value outside the cases above, which must not be dereferenced below.
  if (!id) return std::nullopt;
  // KF_FLAG_DONT_VERIFY: a folder moved elsewhere is answered, not created or checked.
  PWSTR path = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(*id, KF_FLAG_DONT_VERIFY, nullptr, &path);
  std::optional<std::string> out;
  if (SUCCEEDED(hr) && path) out = win32::narrow(path);
  // The path has to be freed whether or not the call succeeded; CoTaskMemFree accepts null.
  CoTaskMemFree(path);
  return out;
}

Environment ProcessEnvironment::all() {
  Environment env;
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return env;
  // The block is a run of NUL-terminated strings closed by an empty one, so each step skips the
  // text and its NUL.
  for (const wchar_t* p = block; *p; p += std::wcslen(p) + 1) {
    const std::wstring_view entry(p);
    // Searching from index 1 splits "=C:=C:\dir" into "=C:" and "C:\dir"; "A=B=C" gives "A" and
    // "B=C".
    const std::size_t eq = entry.find(L'=', 1);  // "=C:=C:\dir" names start with '='
    if (eq == std::wstring_view::npos) continue;
    env.push_back({win32::narrow(entry.substr(0, eq)), win32::narrow(entry.substr(eq + 1))});
  }
  FreeEnvironmentStringsW(block);
  return env;
}

}  // namespace lumenor
