#pragma once
// The dashboard's file viewer and editor: list a folder, read and write a text file.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dir_entry.h"
#include "platform/local_files.h"
#include "shell/shell.h"
#include "text/result.h"

namespace lumenor::files {

// Folders first, then by lower-cased name compared as UTF-8 bytes; stable.
void sort_entries(std::vector<DirEntry>& entries);
// The folder as given joined with the name by the platform's separator (not doubled).
std::string join(const std::string& folder, const std::string& name);

// What one answer can carry back over the bridge; a bigger file could be opened but never saved.
inline constexpr std::uint64_t kReadLimit = std::uint64_t{16} << 20;
// The system would end the path at the NUL and act on another file.
Status refuse_nul(const std::string& path);
// "file too large to open: N MiB (limit 16 MiB)"
Error too_large(std::uint64_t size);
// Why a write failed, as its answer says it.
Status write_refused(const WriteOutcome& outcome);

Result list_dir(Shell& shell, std::optional<std::string> path);
Result read_file(Shell& shell, std::string path);
Result write_file(Shell& shell, std::string path, std::string content);

}  // namespace lumenor::files
