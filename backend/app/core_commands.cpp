#include "app/core_commands.h"

namespace lumenor {

Result quit_app(Shell& shell) {
  shell.host.request_exit(0);
  return Result::success();
}

Result backend_instance(Shell& shell) {
  Json answer = Json::object();
  answer["id"] = shell.instance_id;
  return Result::success(std::move(answer));
}

}  // namespace lumenor
