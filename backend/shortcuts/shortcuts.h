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

Result list_shortcuts(Shell& shell);

}  // namespace lumenor::shortcuts
