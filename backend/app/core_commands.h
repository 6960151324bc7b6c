#pragma once
#include "state/shell.h"
#include "text/result.h"

namespace lumenor {

Result quit_app(Shell& shell);

}  // namespace lumenor
