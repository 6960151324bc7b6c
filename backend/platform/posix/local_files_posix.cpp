#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/local_files.h"
#include "platform/posix/posix_io.h"
#include "platform/system.h"
#include "text/text.h"

namespace lumenor::files {

using posix::os_error;
using posix::write_all;

namespace {

// What a path that is neither a regular file nor a folder is, for the error.
std::optional<std::string> special_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<DirEntry>> list_folder(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (!dir) return std::nullopt;
  std::vector<DirEntry> out;
  while (const dirent* e = readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    bool is_dir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      is_dir = S_ISDIR(st.st_mode);
    }
    out.push_back({text::utf8_lossy(name), is_dir});
  }
  closedir(dir);
  return out;
}

namespace {

// A big buffer is a fresh mapping of its own (the allocator's threshold is fixed): taken in huge
// pages, it faults a few times instead of once per 4 KiB page, most of a big file's read.
void advise_huge_pages(char* data, std::size_t size) {
  constexpr std::uintptr_t huge = 2u << 20;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(huge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

ReadOutcome read_whole(const std::string& path, std::uint64_t limit) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return os_error(errno);
  if (auto kind = special_kind(st.st_mode)) return NotAFile{*kind};
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > limit)
    return TooLarge{static_cast<std::uint64_t>(st.st_size)};
  // Non-blocking, should it have been swapped for a FIFO since: the open returns at once.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return os_error(errno);
  if (fstat(fd, &st) != 0 || special_kind(st.st_mode)) {
    close(fd);
    return NotAFile{special_kind(st.st_mode).value_or("a file that changed while it was opened")};
  }
  // Read straight into the string, sized for a regular file (one byte more sees its end), so a
  // big file is neither copied again nor moved as the string grows.
  const std::size_t size =
      S_ISREG(st.st_mode) ? std::max<std::size_t>(static_cast<std::size_t>(st.st_size) + 1, 4096) : 65536;
  std::string out;
  out.reserve(size);
  advise_huge_pages(out.data(), size);
  out.resize(size);
  std::size_t filled = 0;
  for (;;) {
    if (filled == out.size()) out.resize(2 * out.size());
    const ssize_t n = read(fd, out.data() + filled, out.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int code = errno;  // EISDIR for a folder
      close(fd);
      return os_error(code);
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
    if (filled > limit) {  // it grew since, or its size says nothing (as in /proc)
      close(fd);
      return TooLarge{filled};
    }
  }
  close(fd);
  out.resize(filled);
  return out;
}

namespace {

// Where a rename cannot keep what the file is: its folder takes no new file, or it belongs to
// someone else. A failure midway may leave it cut short, as any in-place write.
std::optional<Error> write_in_place(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return os_error(errno);
  auto error = write_all(fd, bytes);
  if (close(fd) != 0 && !error) error = os_error(errno);
  return error;
}

// mode: the new file's mode, or none for 0666 less the umask; owner: the file replaced, whose
// owner and group the new one takes (owner_refused says when it cannot).
std::optional<Error> write_beside(const std::string& path, const std::string& bytes,
                                  std::optional<mode_t> mode, const struct stat* owner,
                                  bool* owner_refused = nullptr) {
  const std::string temp = path + std::string(kTempMark) + sys::random_hex(kTempHexDigits / 2);
  // Exclusive, so nothing planted under the name is followed; owner-only until its chmod.
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      mode ? S_IRUSR | S_IWUSR : 0666);
  if (fd < 0) return os_error(errno);
  std::optional<Error> error;
  if (owner && (owner->st_uid != geteuid() || owner->st_gid != getegid()) &&
      fchown(fd, owner->st_uid, owner->st_gid) != 0) {
    error = os_error(errno);
    if (owner_refused) *owner_refused = true;
  }
  if (!error && mode && fchmod(fd, *mode) != 0) error = os_error(errno);
  if (!error) error = write_all(fd, bytes);
  if (!error && fsync(fd) != 0) error = os_error(errno);
  if (close(fd) != 0 && !error) error = os_error(errno);
  if (!error && rename(temp.c_str(), path.c_str()) != 0) error = os_error(errno);
  if (error) unlink(temp.c_str());
  return error;
}

// The file a link names is the one replaced; the link stays.
std::string resolve_link(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string out = real;
  free(real);
  return out;
}

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

WriteOutcome write_whole(const std::string& given, const std::string& bytes) {
  const std::string path = resolve_link(given);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return os_error(errno);
    if (auto error = write_beside(path, bytes, std::nullopt, nullptr)) return *error;
    return std::nullopt;
  }
  if (auto kind = special_kind(st.st_mode)) return NotAFile{*kind};
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  if (access(path.c_str(), W_OK) != 0) return os_error(errno);  // a read-only file stays so
  // A folder that takes no new file, or a file of someone else's that a new one could not be
  // handed to: only an in-place write keeps what the file is.
  bool owner_refused = false;
  std::optional<Error> error;
  if (access(folder_of(path).c_str(), W_OK) == 0 && (st.st_uid == geteuid() || geteuid() == 0))
    error = write_beside(path, bytes, st.st_mode & 07777, &st, &owner_refused);
  else
    owner_refused = true;
  if (owner_refused) error = write_in_place(path, bytes);
  if (error) return *error;
  return std::nullopt;
}

Status replace_whole(const std::string& path, const std::string& bytes, bool owner_only) {
  if (auto error = write_beside(
          path, bytes, owner_only ? std::optional<mode_t>(S_IRUSR | S_IWUSR) : std::nullopt, nullptr))
    return *error;
  return {};
}

}  // namespace lumenor::files
