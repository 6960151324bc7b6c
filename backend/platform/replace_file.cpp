/*
 * Passes whole-file writes to replace_whole with the path as UTF-8, and clears a folder of
 * temporaries named after one file.
 */
#include "platform/replace_file.h"

#include "platform/local_files.h"

namespace lumenor::files {

namespace fs = std::filesystem;

Status replace_file(const fs::path& path, std::string_view content, bool owner_only) {
  const std::u8string utf8 = path.u8string();  // string() would take the ANSI code page on Windows
  return replace_whole(std::string(utf8.begin(), utf8.end()), std::string(content), owner_only);
}

void remove_leftover_temporaries(const fs::path& path) {
  const std::string prefix = path.filename().string() + std::string(kTempMark);
  std::error_code ec;
  // A folder that cannot be opened or read further ends the sweep without a report.
  for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The exact length means the hex check below covers just the kTempHexDigits characters after
    // the prefix.
    if (name.size() != prefix.size() + kTempHexDigits || name.compare(0, prefix.size(), prefix) != 0)
      continue;
    if (name.find_first_not_of("0123456789abcdef", prefix.size()) != std::string::npos) continue;
    std::error_code ignored;
    if (it->is_regular_file(ignored)) fs::remove(it->path(), ignored);
  }
}

}  // namespace lumenor::files
