/*
 * Lists folders and reads or writes whole files through the Win32 calls, taking UTF-8 paths.
 * Failures come back as values: none for a folder that cannot be listed, an error text for a read
 * or write. Reads are also bounded by the caller's limit and refuse whatever is not a disk file.
 */
#include <algorithm>

#include "platform/local_files.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_processes.h"

// After the project headers: its macros share the names of the values in win32_values.h.
#include <windows.h>

#include "platform/win32/win32_handle.h"

namespace lumenor::files {

namespace {

// Call it straight after the failing call, as a later one may overwrite the thread's error code.
IoError last_error() { return {win32::error_text(GetLastError())}; }

}  // namespace

std::optional<std::vector<DirEntry>> list_folder(const std::string& path) {
  std::wstring pattern = win32::widen(path);
  // "C:\dir" becomes "C:\dir\*", while "C:/dir/" only gains the star.
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<DirEntry> out;
  do {
    const std::wstring_view name = data.cFileName;
    // An ordinary folder with nothing in it still reports these two, so it gives an empty list,
    // not none.
    if (name == L"." || name == L"..") continue;
    // A junction or a link to a folder carries the folder bit too; the entry itself is a link.
    const bool is_dir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                        (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    out.push_back({win32::narrow(name), is_dir});
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return out;
}

ReadOutcome read_whole(const std::string& path, std::uint64_t limit) {
  const win32::Handle file(CreateFileW(win32::widen(path).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return last_error();
  const DWORD type = GetFileType(file.get());
  // Checked before any read, because reading a pipe or a device could wait without end.
  if (type != FILE_TYPE_DISK) return NotAFile{type == FILE_TYPE_PIPE ? "a pipe" : "a device"};
  LARGE_INTEGER size{};
  // Refuses a large file before loading any of it. If the size cannot be had, the check inside the
  // loop still holds the limit.
  if (GetFileSizeEx(file.get(), &size) && static_cast<std::uint64_t>(size.QuadPart) > limit)
    return TooLarge{static_cast<std::uint64_t>(size.QuadPart)};
  std::string out;
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) return last_error();
    if (n == 0) break;
    out.append(buffer, n);
    // With a limit of 100000, the second full buffer brings the total to 131072 and stops the
    // read. A file of exactly the limit passes.
    if (out.size() > limit) return TooLarge{out.size()};  // it grew since it was measured
  }
  return out;
}

std::optional<IoError> write_whole(const std::string& path, const std::string& bytes) {
  // Opened and then truncated rather than CREATE_ALWAYS, which refuses hidden files.
  const win32::Handle file(CreateFileW(win32::widen(path).c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return last_error();
  std::optional<IoError> error;
  // A newly opened handle stands at offset 0, so this cuts the old content to nothing.
  if (!SetEndOfFile(file.get())) error = last_error();
  for (std::size_t done = 0; !error && done < bytes.size();) {
    DWORD n = 0;
    // WriteFile takes a 32-bit count, so 3 GiB goes out as three chunks of 1 GiB.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    if (!WriteFile(file.get(), bytes.data() + done, chunk, &n, nullptr))
      error = last_error();
    else
      done += n;
  }
  return error;
}

}  // namespace lumenor::files
