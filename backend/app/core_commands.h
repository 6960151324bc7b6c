#pragma once
#include "shell/shell.h"
#include "text/result.h"

namespace lumenor {

Result quit_app(Shell& shell);
// {"id": hex text new every run of the backend}.
Result backend_instance(Shell& shell);

}  // namespace lumenor
