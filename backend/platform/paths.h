#pragma once
// The folders the shell reads and writes, decided in one place from the environment it runs
// in: on the real machine its process environment, in the sim the scripted one.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/environment.h"

namespace lumenor::paths {

// USERPROFILE when it is set and valid text.
std::optional<std::string> profile(EnvironmentApi& env);
// USERPROFILE taken as a path joined with ".lumenor"; none when it is not set.
std::optional<std::filesystem::path> data_dir(EnvironmentApi& env);
// The desktops whose shortcuts are shown, in order: the profile's (left out without one),
// then the public one.
std::vector<std::string> desktop_folders(EnvironmentApi& env);
// The Start Menu's program folders, in order: the user's (under APPDATA, left out without it),
// then the common one (under ProgramData, C:\ProgramData when unset).
std::vector<std::string> start_menu_folders(EnvironmentApi& env);
// LOCALAPPDATA, where programs install for one user; none when it is not set.
std::optional<std::string> local_app_data(EnvironmentApi& env);
// The folder of the shell's own files on the machine (log, web view data, start notes):
// "Lumenor" under LOCALAPPDATA on Windows, under $XDG_STATE_HOME or ~/.local/state elsewhere;
// none when the environment names none.
std::optional<std::filesystem::path> state_folder(EnvironmentApi& env);

}  // namespace lumenor::paths
