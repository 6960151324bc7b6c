#pragma once
#include "platform/host.h"
#include "state/shell.h"

namespace lumenor {

// Runs once on the main thread after the main window exists, before any command.
void setup(Shell& shell);
void on_window_event(Shell& shell, WindowEvent event);
// On the exit event: every window given back, then Explorer started.
void shut_down(Shell& shell);

// On any fatal error of the process: start Explorer, then the usual reporting.
void install_fatal_error_handler(ProcessApi& processes);

}  // namespace lumenor
