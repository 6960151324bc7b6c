/*
 * Forwards warnings to spdlog, as an argument so that braces in the message stay literal.
 */
#include "text/log.h"

#include <spdlog/spdlog.h>

namespace lumenor::log {

void warn(std::string_view message) { spdlog::warn("{}", message); }

}  // namespace lumenor::log
