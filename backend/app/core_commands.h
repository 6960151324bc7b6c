#pragma once
#include <string>

#include "shell/shell.h"
#include "text/result.h"

namespace lumenor {

Result quit_app(Shell& shell);
// {"id": hex text new every run of the backend}.
Result backend_instance(Shell& shell);
// The UI setting saved under key, or null.
Result ui_settings_get(Shell& shell, std::string key);
// Saves value under key (null removes it) in the data folder, atomically; at most 64 keys of
// up to 64 bytes, each value at most 64 KiB as JSON.
Result ui_settings_set(Shell& shell, std::string key, Json value);

}  // namespace lumenor
