#include "shortcuts/shortcuts.h"

#include <utility>

#include "platform/paths.h"
#include "shortcuts/png.h"
#include "text/base64.h"
#include "text/text.h"

namespace lumenor::shortcuts {

std::optional<std::string> shortcut_name(const std::string& file_name) {
  const std::size_t dot = file_name.rfind('.');
  // A name that starts with its only dot has no extension.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  // Only the last dot counts: "Editor.LNK" gives "Editor" and "a.b.lnk" gives "a.b".
  if (!text::iequals_ascii(std::string_view(file_name).substr(dot + 1), "lnk")) return std::nullopt;
  return file_name.substr(0, dot);
}

std::string icon_data_url(IconPixels icon) {
  const auto size = static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4;
  // A negative side makes size meaningless, so the sides are checked before size is used; 32 by 32
  // needs 4096 bytes.
  if (icon.width <= 0 || icon.height <= 0 || icon.bgra.size() < size) return {};
  for (std::size_t i = 0; i < size; i += 4) std::swap(icon.bgra[i], icon.bgra[i + 2]);
  const std::string png = encode_png(icon.bgra.data(), icon.width, icon.height);
  if (png.empty()) return {};
  return "data:image/png;base64," + base64::encode(png);
}

bool is_shortcut_file(const std::string& path) { return shortcut_name(text::file_name(path)).has_value(); }

Expected<ShellStarted> start_shortcut(ShellLinks& links, const std::string& path, bool elevated) {
  // The shortcut itself, not its target: the shell expands it, passes its arguments as one
  // string and starts in its folder, as Explorer does.
  return links.open(path, {}, elevated);
}

std::string shortcut_program(ShellLinks& links, const std::string& path) {
  const bool entered = links.enter_apartment();
  const auto link = links.load(path);
  if (entered) links.leave_apartment();
  return link ? text::file_name(link->target) : std::string();
}

Result list_shortcuts(Shell& shell) {
  ShellLinks& links = shell.platform.links;
  const std::vector<std::string> folders = paths::desktop_folders(shell.platform.environment);

  const bool entered = links.enter_apartment();
  Json list = Json::array();
  for (const std::string& folder : folders) {
    for (const std::string& entry : links.folder_entries(folder)) {
      const auto name = shortcut_name(entry);
      if (!name) continue;
      const auto link = links.load(folder + "\\" + entry);
      if (!link) continue;
      std::string icon;
      if (!link->target.empty()) {
        if (auto pixels = links.icon(link->target)) icon = icon_data_url(std::move(*pixels));
      }
      Json item = Json::object();
      item["name"] = *name;
      item["target"] = link->target;
      item["args"] = link->args;
      item["path"] = folder + "\\" + entry;
      item["icon"] = std::move(icon);
      list.push_back(std::move(item));
    }
  }
  if (entered) links.leave_apartment();
  return Result::success(std::move(list));
}

}  // namespace lumenor::shortcuts
