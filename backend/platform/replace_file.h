#pragma once
#include <filesystem>
#include <string_view>

#include "text/expected.h"

namespace lumenor::files {

// Writes a temporary file beside path, forces it to disk and renames it over path, so a crash
// or a full disk never leaves a torn file. With owner_only (for secrets) nobody else may read
// it, not even for a moment. A failure carries the system's words for it.
[[nodiscard]] Status replace_file(const std::filesystem::path& path, std::string_view content,
                                  bool owner_only = false);
// Removes the temporary files that replace_file(path) left behind when the process died
// between writing and renaming; only names of exactly that pattern are touched.
void remove_leftover_temporaries(const std::filesystem::path& path);

}  // namespace lumenor::files
