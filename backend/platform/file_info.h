#pragma once
// What the editor needs to learn that a file changed or went away outside it, and the
// viewer's operations on files and folders.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/local_files.h"

namespace lumenor::files {

struct FileStamp {
  std::int64_t mtime_ns;  // last modification, since 1970
  std::uint64_t size;
  bool is_dir;
};
struct Missing {};
using StatOutcome = std::variant<FileStamp, Missing, Error>;

// Follows links, as opening the file does.
StatOutcome stat_path(const std::string& path);

// Each fails with the system's text; none replaces what is there.
Status create_new_file(const std::string& path);
Status create_folder(const std::string& path);
Status rename_path(const std::string& from, const std::string& to);
// To the recycle bin (Windows) or the user's trash (freedesktop); refused where neither exists.
// trash is the freedesktop trash folder (ignored on Windows).
Status move_to_trash(const std::string& path, const std::string& trash);

}  // namespace lumenor::files
