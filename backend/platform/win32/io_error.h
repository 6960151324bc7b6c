#pragma once
// The calling thread's last error as a file operation's answer. Include after windows.h.
#include "platform/local_files.h"
#include "platform/win32/win32_processes.h"

namespace lumenor::files {

inline IoError last_io_error() { return {win32::error_text(GetLastError())}; }

}  // namespace lumenor::files
