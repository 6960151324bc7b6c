#include "app/core_commands.h"

namespace lumenor {

Result quit_app(Shell& shell) {
  shell.host.request_exit(0);
  return Result::success();
}

}  // namespace lumenor
