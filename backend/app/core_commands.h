#pragma once
#include "text/result.h"
#include "state/shell.h"

namespace lumenor {

Result quit_app(Shell& shell);

}  // namespace lumenor
