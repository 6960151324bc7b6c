#pragma once
// The machine's own file system, whichever desktop the shell drives: the dashboard's file
// viewer works on real files on every platform.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/dir_entry.h"
#include "text/expected.h"

namespace lumenor::files {

// A failure's message is the operating system's text, as "text (os error N)".

// One level of the folder in the file system's order, without "." and ".."; an entry whose
// information cannot be read is left out. None when the folder cannot be opened. Names have
// their invalid parts replaced by U+FFFD; a folder is one by the entry itself, so a link or
// junction to a folder is not one.
std::optional<std::vector<DirEntry>> list_folder(const std::string& path);
// A FIFO, device or socket: nothing that can be read whole as a file.
struct NotAFile {
  std::string kind;  // "a FIFO", "a device", "a socket"
};
struct TooLarge {
  std::uint64_t size;  // at least this many bytes
};
using ReadOutcome = std::variant<std::string, Error, NotAFile, TooLarge>;

// The whole content, raw bytes, of a regular file of at most limit bytes. What is not a regular
// file is refused without being opened in a way that could block.
ReadOutcome read_whole(const std::string& path, std::uint64_t limit);
// A FIFO, device or socket is refused with NotAFile, without being opened.
using WriteOutcome = std::optional<std::variant<Error, NotAFile>>;
// Creates the file or replaces its content with the bytes; no folder is created. The bytes go
// to a temporary file beside it, forced to disk and renamed over it (ReplaceFileW on Windows),
// so a full disk or a kill leaves the old content whole; an existing file keeps its mode.
[[nodiscard]] WriteOutcome write_whole(const std::string& path, const std::string& bytes);
// Its temporary file is path + kTempMark + kTempHexDigits hex digits.
inline constexpr std::string_view kTempMark = ".tmp-";
inline constexpr std::size_t kTempHexDigits = 12;
// The same replacement for the shell's own files. With owner_only the file is created for its
// owner alone (mode 0600; a protected DACL of the user on Windows) before a byte is written.
Status replace_whole(const std::string& path, const std::string& bytes, bool owner_only);

}  // namespace lumenor::files
