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

Result ui_settings_get(Shell& shell, std::string key) {
  const auto settings = shell.ui_settings.lock();
  const auto it = settings->find(key);
  return Result::success(it == settings->end() ? Json(nullptr) : *it);
}

Result ui_settings_set(Shell& shell, std::string key, Json value) {
  constexpr std::size_t max_keys = 64, max_key = 64, max_value = 64 * 1024;
  if (key.empty() || key.size() > max_key) return Error{"a setting's name is 1 to 64 bytes"};
  if (to_text(value).size() > max_value) return Error{"a setting's value is at most 64 KiB"};
  std::lock_guard writing(shell.ui_settings_file);
  Json next;
  {
    const auto settings = shell.ui_settings.lock();
    next = *settings;
  }
  if (value.is_null())
    next.erase(key);
  else
    next[key] = std::move(value);
  if (next.size() > max_keys) return Error{"at most 64 settings are kept"};
  shell.ui_settings.set(next);
  return persistence::save_ui_settings(shell.data_dir, next);
}

}  // namespace lumenor
