#include "platform/paths.h"

#include "text/text.h"

namespace lumenor::paths {

namespace fs = std::filesystem;

namespace {

// The value is UTF-8 on Windows, the bytes as they are elsewhere.
fs::path from_value(const std::string& value) {
#ifdef _WIN32
  return fs::path(std::u8string(value.begin(), value.end()));
#else
  return fs::path(value);
#endif
}

// A folder of the Start Menu's programs, the user's then the common one: where the system says
// they are, else the usual places (the user's under APPDATA or the profile's roaming folder,
// left out without either; the common one under ProgramData, else C:\ProgramData).
std::vector<std::string> user_and_common(EnvironmentApi& env, KnownFolder user, KnownFolder common,
                                         std::string_view below) {
  const std::string usual = "\\Microsoft\\Windows\\Start Menu\\Programs" + std::string(below);
  std::vector<std::string> folders;
  if (auto known = env.known_folder(user))
    folders.push_back(std::move(*known));
  else if (const auto roaming = env.variable("APPDATA"))
    folders.push_back(*roaming + usual);
  else if (const auto home = profile(env))
    folders.push_back(*home + "\\AppData\\Roaming" + usual);
  folders.push_back(
      env.known_folder(common).value_or(env.variable("ProgramData").value_or("C:\\ProgramData") + usual));
  return folders;
}

}  // namespace

std::optional<std::string> profile(EnvironmentApi& env) {
  auto value = env.variable("USERPROFILE");
  if (!value || !text::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::optional<fs::path> data_dir(EnvironmentApi& env) {
  const auto value = env.variable("USERPROFILE");
  if (!value) return std::nullopt;
  return from_value(*value) / ".lumenor";
}

std::vector<std::string> desktop_folders(EnvironmentApi& env) {
  // Where the system says they are (a Desktop redirected or backed up to the cloud lives
  // elsewhere); the usual places only where it cannot tell.
  std::vector<std::string> folders;
  if (auto desktop = env.known_folder(KnownFolder::desktop))
    folders.push_back(std::move(*desktop));
  else if (const auto home = profile(env))
    folders.push_back(*home + "\\Desktop");
  folders.push_back(env.known_folder(KnownFolder::public_desktop).value_or("C:\\Users\\Public\\Desktop"));
  return folders;
}

std::vector<std::string> start_menu_folders(EnvironmentApi& env) {
  return user_and_common(env, KnownFolder::programs, KnownFolder::common_programs, "");
}

std::vector<std::string> startup_folders(EnvironmentApi& env) {
  return user_and_common(env, KnownFolder::startup, KnownFolder::common_startup, "\\Startup");
}

std::optional<std::string> local_app_data(EnvironmentApi& env) { return env.variable("LOCALAPPDATA"); }

std::optional<fs::path> state_folder(EnvironmentApi& env) {
#ifdef _WIN32
  if (const auto local = local_app_data(env)) return from_value(*local) / "Lumenor";
#else
  if (const auto state = env.variable("XDG_STATE_HOME")) return from_value(*state) / "Lumenor";
  if (const auto home = env.variable("HOME")) return from_value(*home) / ".local" / "state" / "Lumenor";
#endif
  return std::nullopt;
}

}  // namespace lumenor::paths
