#pragma once
#include <filesystem>
#include <string_view>

namespace lumenor::files {

// Writes a temporary file beside path, readable by its owner only, forces it to disk and
// renames it over path, so a crash or a full disk never leaves a torn file. False on failure.
bool replace_file(const std::filesystem::path& path, std::string_view content);

}  // namespace lumenor::files
