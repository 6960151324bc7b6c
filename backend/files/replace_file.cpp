/*
 * Replaces a file in one step, by way of a randomly named sibling that is removed again if
 * writing, flushing or renaming fails.
 */
#include "files/replace_file.h"

#include <fstream>

#include "platform/system.h"

namespace lumenor::files {

namespace fs = std::filesystem;

bool replace_file(const fs::path& path, std::string_view content, bool owner_only) {
  fs::path temp = path;
  temp += ".tmp-" + sys::random_hex(6);
  std::error_code ec;
  bool written = false;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (owner_only) fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write, ec);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closed before the check, because the last buffered bytes may fail to be written only here.
    out.close();
    written = out.good() && !ec;
  }
  if (written && sys::flush_to_disk(temp)) {
    fs::rename(temp, path, ec);
    if (!ec) return true;
  }
  fs::remove(temp, ec);
  return false;
}

}  // namespace lumenor::files
