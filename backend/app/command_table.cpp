#include "app/command_table.h"

#include <unordered_map>

#include "app/command.h"
#include "app/core_commands.h"
#include "app/launcher.h"
#include "app/pty_commands.h"
#include "app/tray_commands.h"
#include "apps/custom_pages.h"
#include "apps/detection.h"
#include "apps/ide.h"
#include "apps/im.h"
#include "apps/pages.h"
#include "apps/resume.h"
#include "files/editor_tabs.h"
#include "files/file_commands.h"
#include "files/text_commands.h"
#include "registration/registration.h"
#include "shortcuts/shortcuts.h"
#include "system_status/status.h"
#include "window_manager/adoption.h"
#include "window_manager/layout.h"
#include "window_manager/task_view.h"
#include "window_manager/workspaces.h"

namespace lumenor {

namespace {

const std::unordered_map<std::string_view, Command>& table() {
  static const std::unordered_map<std::string_view, Command> commands = [] {
    // Only workspace_current and backend_instance answer on the I/O thread: each reads one
    // value under a lock that no command holds while it takes another. The other reads take a
    // workspace's tables or the pages' list, which adoption and workspace_list hold while they
    // take further locks, so they may wait on a lock, though never on a program or the disk.
    const Command rows[] = {
        with(Runs::never_waits, command("quit_app", quit_app)),
        with(Runs::inline_on_io, command("backend_instance", backend_instance)),
        command("ui_settings_get", ui_settings_get, "key"),
        command("ui_settings_set", ui_settings_set, "key", "value"),
        // Before a native dialog opens, so no hosted window covers it.
        command("hide_overlays", wm::hide_all_external),
        command("report_slot_rects", wm::report_slot_rects, "rects"),
        command("hide_all_external", wm::hide_all_external),
        command("adopt_existing_windows", wm::adopt_existing_windows),
        command("launch_app", wm::launch_app, "target", "args", "elevated"),
        command("launch_and_attach", wm::launch_and_attach, "exe", "args", "procName", "slot", "kind",
                "page"),
        command("detach_window", wm::detach_window, "slot"),
        command("list_desktop_windows", wm::list_desktop_windows),
        command("focus_desktop_window", wm::focus_desktop_window, "slot"),
        command("close_app", wm::close_app, "slot"),
        with(Runs::never_waits, command("workspace_list", wm::workspace_list)),
        with(Runs::inline_on_io, command("workspace_current", wm::workspace_current)),
        command("workspace_create", wm::workspace_create, "name"),
        command("workspace_switch", wm::workspace_switch, "id"),
        command("workspace_close", wm::workspace_close, "id", "release"),
        command("workspace_rename", wm::workspace_rename, "id", "name"),
        command("move_window_to_workspace", wm::move_window_to_workspace, "sourceWs", "slot", "targetWs"),
        command("move_ide_to_workspace", wm::move_ide_to_workspace, "sourceWs", "index", "targetWs"),
        command("move_custom_to_workspace", wm::move_custom_to_workspace, "sourceWs", "pageId", "index",
                "targetWs"),
        command("task_view_open", wm::task_view_open),
        command("task_view_close", wm::task_view_close),
        command("task_view_select", wm::task_view_select, "id"),
        with(Runs::never_waits, command("get_current_page", apps::get_current_page)),
        command("set_current_page", apps::set_current_page, "page"),
        with(Runs::never_waits, command("list_custom_pages", apps::list_custom_pages)),
        command("add_custom_page", apps::add_custom_page, "name", "exe", "args"),
        command("remove_custom_page", apps::remove_custom_page, "id"),
        command("launch_custom_page", apps::launch_custom_page, "id"),
        command("launch_custom_new", apps::launch_custom_new, "id"),
        command("cycle_custom", apps::cycle_custom, "id"),
        command("set_custom_active", apps::set_custom_active, "id", "index"),
        command("close_custom", apps::close_custom, "id", "index"),
        with(Runs::never_waits, command("custom_state", apps::custom_state, "id")),
        command("ide_new", apps::ide_new, "folder"),
        with(Runs::never_waits, command("ide_list", apps::ide_list)),
        command("ide_set_active", apps::ide_set_active, "index"),
        command("ide_close", apps::ide_close, "index"),
        command("ide_cycle", apps::ide_cycle),
        command("im_launch", apps::im_launch, "kind"),
        command("im_toggle", apps::im_toggle),
        command("im_set_paths", apps::im_set_paths, "paths"),
        command("kill_im_processes", apps::kill_im_processes),
        command("detect_apps", apps::detect_apps),
        command("pty_spawn", pty::pty_spawn, "cmd", "cols", "rows", "args"),
        with(Runs::never_waits, command("pty_write", pty::pty_write, "id", "data")),
        command("pty_profiles", pty::pty_profiles),
        command("open_url", pty::open_url, "url"),
        command("pty_resize", pty::pty_resize, "id", "cols", "rows"),
        with(Runs::never_waits, command("pty_kill", pty::pty_kill, "id")),
        with(Runs::never_waits, command("pty_ack", pty::pty_ack, "id", "bytes")),
        command("system_status", status::system_status),
        command("set_volume", status::set_volume, "v"),
        command("set_mute", status::set_mute, "muted"),
        command("set_brightness", status::set_brightness, "v"),
        command("list_dir", files::list_dir, "path"),
        command("read_file", files::read_file, "path"),
        command("write_file", files::write_file, "path", "content"),
        command("file_stat", files::file_stat, "path"),
        command("read_text", files::read_text, "path", "encoding"),
        command("write_text", files::write_text, "path", "content", "encoding"),
        command("new_file", files::new_file, "path"),
        command("new_folder", files::new_folder, "path"),
        command("rename_path", files::rename_path, "from", "to"),
        command("trash_path", files::trash_path, "path"),
        command("editor_tabs", files::editor_tabs),
        command("set_editor_tabs", files::set_editor_tabs, "paths"),
        command("list_shortcuts", shortcuts::list_shortcuts),
        command("install_shell", registration::install_shell, "exe"),
        command("uninstall_shell", registration::uninstall_shell),
        command("is_running_as_shell", registration::is_running_as_shell),
        command("restore_explorer", registration::restore_explorer),
        command("kill_explorer", registration::kill_explorer),
        command("launcher_items", launcher::launcher_items),
        command("launcher_icons", launcher::launcher_icons),
        command("launcher_start", launcher::launcher_start, "id", "elevated"),
        command("launcher_run", launcher::launcher_run, "text"),
        command("launcher_shown", launcher::launcher_shown, "open"),
        command("tray_list", tray::tray_list),
        command("tray_click", tray::tray_click, "id", "button", "double", "x", "y"),
        command("tray_hover", tray::tray_hover, "id", "enter", "x", "y"),
        command("tray_balloon_click", tray::tray_balloon_click, "id"),
        command("report_shell_bar", tray::report_shell_bar, "x", "y", "w", "h"),
        command("resume_mode", resume::resume_mode),
        command("set_resume_mode", resume::set_resume_mode, "mode"),
    };
    std::unordered_map<std::string_view, Command> by_name;
    for (const Command& c : rows) by_name.emplace(c.name, c);
    return by_name;
  }();
  return commands;
}

}  // namespace

// A known command without arguments, such as quit_app, gives an empty list; only an unknown name
// gives none.
std::optional<std::vector<std::string_view>> argument_keys(std::string_view name) {
  auto it = table().find(name);
  if (it == table().end()) return std::nullopt;
  return it->second.keys;
}

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const auto& [name, command] : table()) names.push_back(name);
  return names;
}

Runs runs(std::string_view name) {
  auto it = table().find(name);
  return it == table().end() ? Runs::on_a_worker : it->second.runs;
}

bool never_waits(std::string_view name) { return runs(name) != Runs::on_a_worker; }

bool answers_inline(std::string_view name) { return runs(name) == Runs::inline_on_io; }

Result dispatch(Shell& shell, std::string_view name, const Json& args) {
  auto it = table().find(name);
  if (it == table().end()) return Error{"Command " + std::string(name) + " not found"};
  return it->second.run(shell, args);
}

}  // namespace lumenor
