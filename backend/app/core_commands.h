#pragma once
#include "app/result.h"
#include "state/shell.h"

namespace lumenor {

Result quit_app(Shell& shell);
Result hide_overlays(Shell& shell);

}  // namespace lumenor
