/*
 * Carries out file queries and changes through Win32 calls on widened paths. stat_path tells a
 * missing path from one that could not be read; the other functions return an empty status on
 * success and an error otherwise.
 */
#include "platform/file_info.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_processes.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/win32/win32_handle.h"

namespace lumenor::files {

namespace {

// FILETIME counts 100 ns steps from 1601.
constexpr std::int64_t kEpochDifference100ns = 116444736000000000;

}  // namespace

StatOutcome stat_path(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(win32::widen(path).c_str(), GetFileExInfoStandard, &data)) {
    const DWORD code = GetLastError();
    // The second code comes when a folder on the way to the file is missing, which also means the
    // path does not exist.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return Missing{};
    return Error{win32::error_text(code)};
  }
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 5 give 4294967301.
  const std::int64_t ticks =
      static_cast<std::int64_t>(static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 |
                                data.ftLastWriteTime.dwLowDateTime);
  const std::uint64_t size = static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  // Moves the origin to 1970 and turns 100 ns steps into nanoseconds: 10000000 ticks past the
  // difference give 1000000000. Earlier times come out negative.
  return FileStamp{(ticks - kEpochDifference100ns) * 100, size,
                   (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
}

Status create_new_file(const std::string& path) {
  // CREATE_NEW fails when the name exists, so an existing file is never emptied.
  const win32::Handle file(CreateFileW(win32::widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return win32::last_error();
  return {};
}

Status create_folder(const std::string& path) {
  // Creates the last folder only; a missing parent is an error, as is a name already taken.
  if (!CreateDirectoryW(win32::widen(path).c_str(), nullptr)) return win32::last_error();
  return {};
}

Status rename_path(const std::string& from, const std::string& to) {
  // No MOVEFILE_REPLACE_EXISTING: a name already taken is refused.
  if (!MoveFileExW(win32::widen(from).c_str(), win32::widen(to).c_str(), 0)) return win32::last_error();
  return {};
}

Status move_to_trash(const std::string& path, const std::string&) {
  // Must outlive the shell call, because pFrom points into it.
  std::wstring from = win32::widen(path);
  from.push_back(L'\0');  // the list ends with two NULs
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  // Undo keeps it in the recycle bin; where the bin cannot take it the system asks first.
  op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_WANTNUKEWARNING | FOF_SILENT | FOF_NOERRORUI;
  const int code = SHFileOperationW(&op);
  if (code != 0) return Error{"cannot move to the recycle bin (code " + std::to_string(code) + ")"};
  // A return code of 0 can still go with an aborted operation, so the flag is tested separately.
  if (op.fAnyOperationsAborted) return Error{"moving to the recycle bin was cancelled"};
  return {};
}

}  // namespace lumenor::files
