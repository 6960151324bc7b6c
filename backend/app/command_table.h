#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "shell/shell.h"
#include "text/result.h"

namespace lumenor {

// Runs the named command with its JSON arguments; every call answers exactly once.
Result dispatch(Shell& shell, std::string_view name, const Json& args);
// The argument keys of the named command in declared order; none when there is no such command.
std::optional<std::vector<std::string_view>> argument_keys(std::string_view name);
// Reads of the state and ends of things that never wait on a program or a file, so they may
// run beside commands that do, even when every worker waits.
bool never_waits(std::string_view name);
// Reads of the state under locks that no command holds while it waits (nor while it takes one
// that a waiting command may hold): cheap enough to answer on the bridge's I/O thread.
bool answers_inline(std::string_view name);

}  // namespace lumenor
