#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "app/command.h"
#include "shell/shell.h"
#include "text/result.h"

namespace lumenor {

// Runs the named command with its JSON arguments; every call answers exactly once.
Result dispatch(Shell& shell, std::string_view name, const Json& args);
// The argument keys of the named command in declared order; none when there is no such command.
std::optional<std::vector<std::string_view>> argument_keys(std::string_view name);
// Every command's name, in no particular order.
std::vector<std::string_view> command_names();
// The table's `runs` column (an unknown name runs on a worker, where its error is answered).
Runs runs(std::string_view name);
bool never_waits(std::string_view name);
bool answers_inline(std::string_view name);

}  // namespace lumenor
