#pragma once
// The errno texts and the whole-buffer write that the posix file sides share.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/local_files.h"

namespace lumenor::files::posix {

inline Error os_error(int code) {
  return {std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"};
}

inline std::optional<Error> write_all(int fd, std::string_view bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(errno);
    done += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

}  // namespace lumenor::files::posix
