#pragma once
#include "state/shell.h"

namespace lumenor::wm {

// Gives a window its standard frame back, drops the managed marker and shows it where it is.
void release(Shell& shell, win::Hwnd h);

// At exit: every managed and IDE window released, every custom instance shown. The tables
// are left as they are.
void release_all_windows(Shell& shell);

}  // namespace lumenor::wm
