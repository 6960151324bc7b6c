#include <algorithm>
#include <vector>

#include "platform/local_files.h"
#include "platform/system.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_processes.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include "platform/win32/win32_handle.h"

namespace lumenor::files {

namespace {}  // namespace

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
  if (!file) return win32::last_error();
  const DWORD type = GetFileType(file.get());
  if (type != FILE_TYPE_DISK) return NotAFile{type == FILE_TYPE_PIPE ? "a pipe" : "a device"};
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file.get(), &size) && static_cast<std::uint64_t>(size.QuadPart) > limit)
    return TooLarge{static_cast<std::uint64_t>(size.QuadPart)};
  std::string out;
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) return win32::last_error();
    if (n == 0) break;
    out.append(buffer, n);
    if (out.size() > limit) return TooLarge{out.size()};  // it grew since it was measured
  }
  return out;
}

namespace {

std::optional<Error> write_all(HANDLE file, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    if (!WriteFile(file, bytes.data() + done, chunk, &n, nullptr)) return win32::last_error();
    done += n;
  }
  return std::nullopt;
}

// A file whose folder takes no new file: written where it is, as before. Opened and then
// truncated rather than CREATE_ALWAYS, which refuses hidden files.
std::optional<Error> write_in_place(const std::wstring& path, const std::string& bytes) {
  const win32::Handle file(CreateFileW(path.c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return win32::last_error();
  if (!SetEndOfFile(file.get())) return win32::last_error();
  return write_all(file.get(), bytes);
}

// A protected DACL that grants the process's user alone: nothing is inherited from the folder.
class OwnerOnly {
 public:
  OwnerOnly() {
    win32::Handle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out())) return;
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return;
    LPWSTR sid = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) return;
    const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_,
                                                              nullptr))
      descriptor_ = nullptr;
    attributes_.lpSecurityDescriptor = descriptor_;
  }
  ~OwnerOnly() { LocalFree(descriptor_); }
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;
  SECURITY_ATTRIBUTES* attributes() { return descriptor_ ? &attributes_ : nullptr; }
  // Set on the open file too: a file system that keeps no descriptor given at creation takes
  // it this way, before a byte is written.
  bool apply(HANDLE file) const {
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!descriptor_ || !GetSecurityDescriptorDacl(descriptor_, &present, &dacl, &defaulted)) return false;
    return SetSecurityInfo(file, SE_FILE_OBJECT,
                           DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                           dacl, nullptr) == ERROR_SUCCESS;
  }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

enum class Target { missing, kept, replaced };

// Target::kept: ReplaceFileW, which keeps the old file's attributes and ACL; Target::replaced:
// the new file's own security takes its place.
std::optional<Error> write_beside(const std::wstring& path, const std::string& bytes, Target target,
                                  bool owner_only, DWORD kept_attributes = FILE_ATTRIBUTE_NORMAL,
                                  bool* folder_refused = nullptr) {
  const std::wstring temp = path + win32::widen(std::string(kTempMark) + sys::random_hex(kTempHexDigits / 2));
  OwnerOnly owner;
  if (owner_only && !owner.attributes()) return win32::last_error();
  std::optional<Error> error;
  {
    const win32::Handle file(CreateFileW(temp.c_str(), GENERIC_WRITE | (owner_only ? WRITE_DAC : 0), 0,
                                         owner_only ? owner.attributes() : nullptr, CREATE_NEW,
                                         kept_attributes, nullptr));
    if (!file) {
      if (folder_refused) *folder_refused = GetLastError() == ERROR_ACCESS_DENIED;
      return win32::last_error();
    }
    if (owner_only && !owner.apply(file.get())) error = win32::last_error();
    if (!error) error = write_all(file.get(), bytes);
    if (!error && !FlushFileBuffers(file.get())) error = win32::last_error();
  }
  if (!error) {
    const BOOL moved =
        target == Target::kept
            ? ReplaceFileW(path.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                           nullptr)
            : MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!moved) error = win32::last_error();
  }
  if (error) DeleteFileW(temp.c_str());
  return error;
}

}  // namespace

WriteOutcome write_whole(const std::string& path, const std::string& bytes) {
  const std::wstring wide = win32::widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return win32::last_error();
    if (auto error = write_beside(wide, bytes, Target::missing, false)) return *error;
    return std::nullopt;
  }
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))
    return Error{win32::error_text(ERROR_ACCESS_DENIED)};
  // Given to the new file as well: ReplaceFileW keeps them, but not every implementation does.
  const DWORD kept = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                   FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  bool folder_refused = false;
  auto error =
      write_beside(wide, bytes, Target::kept, false, kept ? kept : FILE_ATTRIBUTE_NORMAL, &folder_refused);
  if (folder_refused) error = write_in_place(wide, bytes);
  if (error) return *error;
  return std::nullopt;
}

Status replace_whole(const std::string& path, const std::string& bytes, bool owner_only) {
  if (auto error = write_beside(win32::widen(path), bytes, Target::replaced, owner_only)) return *error;
  return {};
}

}  // namespace lumenor::files
