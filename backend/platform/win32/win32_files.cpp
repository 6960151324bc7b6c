#include "platform/win32/win32_files.h"

#include "platform/win32/utf16.h"

#include <windows.h>

namespace lumenor::win32 {

namespace {

DWORD attributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

}  // namespace

bool Win32Files::exists(const std::string& path) {
  return attributes(widen(path)) != INVALID_FILE_ATTRIBUTES;
}

std::optional<std::vector<DirEntry>> Win32Files::list(const std::string& dir) {
  std::wstring base = widen(dir);
  if (!base.empty() && base.back() != L'\\' && base.back() != L'/') base += L'\\';
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW((base + L"*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<DirEntry> out;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    DWORD attrs = found.dwFileAttributes;
    // A link counts as what it points to.
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) attrs = attributes(base + name);
    if (attrs == INVALID_FILE_ATTRIBUTES) continue;
    out.push_back({narrow(name), (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return out;
}

}  // namespace lumenor::win32
