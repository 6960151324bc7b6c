#pragma once
// The user's and the public desktop's shortcuts, each with its target's icon as a data URL.
#include <optional>
#include <string>

#include "platform/shell_links_api.h"
#include "shell/shell.h"
#include "text/result.h"

namespace lumenor::shortcuts {

// The file name without its extension when the extension is "lnk" in any ASCII case.
std::optional<std::string> shortcut_name(const std::string& file_name);
// "data:image/png;base64,..." of the icon; empty when it has no pixels to encode.
std::string icon_data_url(IconPixels icon);

// A path whose file name is a shortcut's (see shortcut_name).
bool is_shortcut_file(const std::string& path);
// Starts a shortcut file as Explorer starts it: every feature that starts a shortcut (the
// desktop, the start-up programs, a launcher) starts it here.
Expected<ShellStarted> start_shortcut(ShellLinks& links, const std::string& path, bool elevated = false);
// The file name of the program a shortcut starts, for the window of a launcher that hands
// over to another process; empty when the shortcut cannot be read.
std::string shortcut_program(ShellLinks& links, const std::string& path);

// Each entry: name, target, args, icon, and path (the shortcut file, which launch_app starts).
Result list_shortcuts(Shell& shell);

}  // namespace lumenor::shortcuts
