/*
 * Requests exit with code 0, and returns an id drawn once, on first use, then repeated.
 */
#include "app/core_commands.h"

#include "platform/system.h"

namespace lumenor {

Result quit_app(Shell& shell) {
  shell.host.request_exit(0);
  return Result::success();
}

Result backend_instance(Shell&) {
  static const std::string id = sys::random_hex(8);
  return Result::success(Json{{"id", id}});
}

}  // namespace lumenor
