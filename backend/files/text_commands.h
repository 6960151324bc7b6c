#pragma once
// The editor's files in any of the encodings of text/encoding.h, the stamps that tell it a file
// changed outside it, and the file viewer's operations on files and folders.
#include <optional>
#include <string>

#include "shell/shell.h"
#include "text/result.h"

namespace lumenor::files {

// {mtime (ms since 1970, with a fraction), size, is_dir}, or null when nothing is there.
Result file_stat(Shell& shell, std::string path);
// {text, encoding, mtime, size}; the encoding is found from the bytes unless one is named.
Result read_text(Shell& shell, std::string path, std::optional<std::string> encoding);
// The text in the encoding; answers the stamp of the file written, as file_stat does.
Result write_text(Shell& shell, std::string path, std::string content, std::string encoding);

Result new_file(Shell& shell, std::string path);
Result new_folder(Shell& shell, std::string path);
Result rename_path(Shell& shell, std::string from, std::string to);
Result trash_path(Shell& shell, std::string path);

}  // namespace lumenor::files
