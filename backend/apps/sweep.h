#pragma once
#include "shell/shell.h"

namespace lumenor::wm {

// One pass of the maintenance sweep: drops what has gone, takes over further windows of the
// hosted chat programs, hides other workspaces, restores minimised windows of the current
// page and keeps a custom page's program in front.
void sweep_once(Shell& shell);
// Runs the sweep every 800 ms on a thread of its own, until stop_sweep.
void start_sweep(Shell& shell);
void stop_sweep(Shell& shell);

}  // namespace lumenor::wm
