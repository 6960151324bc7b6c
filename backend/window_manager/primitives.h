#pragma once
#include "state/shell.h"

namespace lumenor::wm {

// Hides every managed window and every IDE window of every workspace, custom-page
// instances excepted; the main window's z-order is left alone.
void hide_all_external_windows(Shell& shell);

}  // namespace lumenor::wm
