/*
 * Lists folders and reads or writes whole files with POSIX calls, turning errno into the text of
 * an IoError. A read checks the kind of file by path before the open and again on the descriptor,
 * since the path may change in between. It also counts the bytes as they arrive, so the limit does
 * not rest on the reported size alone.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/local_files.h"
#include "text/text.h"

namespace lumenor::files {

namespace {

IoError os_error(int code) {
  return {std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"};
}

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
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool is_dir = e->d_type == DT_DIR;
    // Not every file system fills in d_type; the entry is then queried itself, without following a
    // link, to match what d_type would say.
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

ReadOutcome read_whole(const std::string& path, std::uint64_t limit) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return os_error(errno);
  // A folder passes this check and is refused later, when read fails.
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
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may overwrite errno.
      const int code = errno;  // EISDIR for a folder
      close(fd);
      return os_error(code);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    // Exactly limit bytes still pass. The check follows the append, so out exceeds the limit by at
    // most one buffer.
    if (out.size() > limit) {  // it grew since, or its size says nothing (as in /proc)
      close(fd);
      return TooLarge{out.size()};
    }
  }
  close(fd);
  return out;
}

std::optional<IoError> write_whole(const std::string& path, const std::string& bytes) {
  // An existing file is emptied here, so a later error leaves only the bytes written by then.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return os_error(errno);
  for (std::size_t done = 0; done < bytes.size();) {
    // A write may take fewer bytes than asked: if 4 of 10 go out, done becomes 4 and the next call
    // sends the other 6.
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int code = errno;
      close(fd);
      return os_error(code);
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (close(fd) != 0) return os_error(errno);
  return std::nullopt;
}

}  // namespace lumenor::files
