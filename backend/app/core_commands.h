#pragma once
#include "state/shell.h"
#include "text/result.h"

namespace lumenor {

Result quit_app(Shell& shell);
// {"id": hex}, fixed for the life of the process: a client tells a restarted backend from a
// dropped link by it.
Result backend_instance(Shell& shell);

}  // namespace lumenor
