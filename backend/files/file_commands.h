#pragma once
// The dashboard's file viewer and editor: list a folder, read and write a text file.
#include <optional>
#include <string>
#include <vector>

#include "platform/dir_entry.h"
#include "shell/shell.h"
#include "text/result.h"

namespace lumenor::files {

// Folders first, then by lower-cased name compared as UTF-8 bytes; stable.
void sort_entries(std::vector<DirEntry>& entries);
// The folder as given joined with the name by the platform's separator (not doubled).
std::string join(const std::string& folder, const std::string& name);

Result list_dir(Shell& shell, std::optional<std::string> path);
Result read_file(Shell& shell, std::string path);
Result write_file(Shell& shell, std::string path, std::string content);

}  // namespace lumenor::files
