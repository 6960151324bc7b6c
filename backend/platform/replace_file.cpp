#include "platform/replace_file.h"

#include <fstream>

#include "platform/system.h"

namespace lumenor::files {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kTempMark = ".tmp-";
constexpr std::size_t kTempHexDigits = 12;
}  // namespace

bool replace_file(const fs::path& path, std::string_view content, bool owner_only) {
  fs::path temp = path;
  temp += std::string(kTempMark) + sys::random_hex(kTempHexDigits / 2);
  std::error_code ec;
  bool written = false;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
#ifdef _WIN32
    if (owner_only && !sys::owner_only_access(temp)) ec = std::make_error_code(std::errc::permission_denied);
#else
    if (owner_only) fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write, ec);
#endif
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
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

void remove_leftover_temporaries(const fs::path& path) {
  const std::string prefix = path.filename().string() + std::string(kTempMark);
  std::error_code ec;
  for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + kTempHexDigits || name.compare(0, prefix.size(), prefix) != 0)
      continue;
    if (name.find_first_not_of("0123456789abcdef", prefix.size()) != std::string::npos) continue;
    std::error_code ignored;
    if (it->is_regular_file(ignored)) fs::remove(it->path(), ignored);
  }
}

}  // namespace lumenor::files
