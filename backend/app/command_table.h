#pragma once
#include <string_view>

#include "text/result.h"
#include "state/shell.h"

namespace lumenor {

// Runs the named command with its JSON arguments; every call answers exactly once.
Result dispatch(Shell& shell, std::string_view name, const Json& args);

}  // namespace lumenor
