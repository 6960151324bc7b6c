#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/file_info.h"
#include "platform/posix/posix_io.h"

namespace lumenor::files {

using posix::os_error;
using posix::write_all;

namespace {

std::string base_name(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The trash info's Path: an absolute path, bytes outside the unreserved set percent-encoded.
std::string uri_path(const std::string& path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

StatOutcome stat_path(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Missing{};
    return os_error(errno);
  }
  return FileStamp{static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                   static_cast<std::uint64_t>(st.st_size), S_ISDIR(st.st_mode)};
}

Status create_new_file(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return os_error(errno);
  if (close(fd) != 0) return os_error(errno);
  return {};
}

Status create_folder(const std::string& path) {
  if (mkdir(path.c_str(), 0777) != 0) return os_error(errno);
  return {};
}

Status rename_path(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return os_error(errno);
  return {};
}

Status move_to_trash(const std::string& path, const std::string& trash) {
  if (trash.empty() || path.empty() || path.front() != '/')
    return Error{"cannot move to the trash: no trash folder (set HOME or XDG_DATA_HOME)"};
  struct stat item {};
  if (lstat(path.c_str(), &item) != 0) return os_error(errno);
  const std::string files = trash + "/files", info = trash + "/info";
  const std::string data = trash.substr(0, trash.find_last_of('/'));
  for (const std::string& dir : {data, trash, files, info})
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return os_error(errno);
  struct stat bin {};
  if (stat(files.c_str(), &bin) != 0) return os_error(errno);
  // A move across file systems would be a copy; the per-volume trash folders are not made.
  if (bin.st_dev != item.st_dev)
    return Error{
        "cannot move to the trash: the file is on another drive than the trash; delete it in a terminal"};
  const std::string name = base_name(path);
  for (int n = 1; n < 1000; ++n) {
    const std::string entry = n == 1 ? name : name + "." + std::to_string(n);
    const std::string info_path = info + "/" + entry + ".trashinfo";
    // The info file claims the name; made with O_EXCL, so two moves never take the same one.
    const int fd = open(info_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return os_error(errno);
    char when[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
    auto error =
        write_all(fd, "[Trash Info]\nPath=" + uri_path(path) + "\nDeletionDate=" + std::string(when) + "\n");
    if (close(fd) != 0 && !error) error = os_error(errno);
    if (!error &&
        renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, (files + "/" + entry).c_str(), RENAME_NOREPLACE) != 0)
      error = os_error(errno);
    if (error) {
      unlink(info_path.c_str());
      return *error;
    }
    return {};
  }
  return Error{"cannot move to the trash: too many items of that name in it"};
}

}  // namespace lumenor::files
