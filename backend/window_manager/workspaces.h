#pragma once
#include "app/result.h"
#include "state/shell.h"

namespace lumenor::wm {

Result workspace_current(Shell& shell);

}  // namespace lumenor::wm
