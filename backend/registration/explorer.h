#pragma once
#include "platform/platform.h"

namespace lumenor {

// taskkill /F /IM explorer.exe; true when it ran and exited with 0.
bool end_explorer(ProcessApi& processes);
// Starts explorer.exe from the search path without waiting; true when it started.
bool start_explorer(ProcessApi& processes);
// Ends Explorer and keeps ending it while it comes back, for at most 3 seconds.
void end_explorer_for_startup(Platform& platform);

}  // namespace lumenor
