#pragma once
#include "app/result.h"
#include "state/shell.h"

namespace lumenor {

Result quit_app(Shell& shell);

}  // namespace lumenor
