/*
 * Declares the commands as free functions that take the shell first, then their arguments; all but
 * pty_spawn name the terminal they act on by its id.
 */
#pragma once
// The terminal commands of the command table.
#include <cstdint>
#include <string>

#include "shell/shell.h"
#include "text/result.h"

namespace lumenor::pty {

Result pty_spawn(Shell& shell, std::string cmd, std::uint16_t cols, std::uint16_t rows);
Result pty_write(Shell& shell, std::uint32_t id, std::string data);
Result pty_resize(Shell& shell, std::uint32_t id, std::uint16_t cols, std::uint16_t rows);
Result pty_kill(Shell& shell, std::uint32_t id);
Result pty_ack(Shell& shell, std::uint32_t id, std::size_t bytes);

}  // namespace lumenor::pty
