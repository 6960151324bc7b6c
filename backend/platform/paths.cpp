#include "platform/paths.h"

#include "text/text.h"

namespace lumenor::paths {

namespace fs = std::filesystem;

namespace {

// The value is UTF-8 on Windows, the bytes as they are elsewhere.
fs::path from_value(const std::string& value) {
#ifdef _WIN32
  // A path built from plain char text would be read in the system's code page; char8_t marks it as
  // UTF-8.
  return fs::path(std::u8string(value.begin(), value.end()));
#else
  return fs::path(value);
#endif
}

}  // namespace

std::optional<std::string> profile(EnvironmentApi& env) {
  auto value = env.variable("USERPROFILE");
  // Invalid UTF-8 counts as not set here, while data_dir takes the same value unchecked.
  if (!value || !text::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::optional<fs::path> data_dir(EnvironmentApi& env) {
  const auto value = env.variable("USERPROFILE");
  if (!value) return std::nullopt;
  return from_value(*value) / ".lumenor";
}

std::vector<std::string> desktop_folders(EnvironmentApi& env) {
  std::vector<std::string> folders;
  if (const auto home = profile(env)) folders.push_back(*home + "\\Desktop");
  folders.push_back("C:\\Users\\Public\\Desktop");
  return folders;
}

std::vector<std::string> start_menu_folders(EnvironmentApi& env) {
  constexpr std::string_view programs = "\\Microsoft\\Windows\\Start Menu\\Programs";
  std::vector<std::string> folders;
  if (const auto roaming = env.variable("APPDATA")) folders.push_back(*roaming + std::string(programs));
  folders.push_back(env.variable("ProgramData").value_or("C:\\ProgramData") + std::string(programs));
  return folders;
}

std::optional<std::string> local_app_data(EnvironmentApi& env) { return env.variable("LOCALAPPDATA"); }

std::optional<fs::path> state_folder(EnvironmentApi& env) {
#ifdef _WIN32
  if (const auto local = local_app_data(env)) return from_value(*local) / "Lumenor";
#else
  if (const auto state = env.variable("XDG_STATE_HOME")) return from_value(*state) / "Lumenor";
  // Reached only without XDG_STATE_HOME: a HOME of /home/a gives /home/a/.local/state/Lumenor.
  if (const auto home = env.variable("HOME")) return from_value(*home) / ".local" / "state" / "Lumenor";
#endif
  return std::nullopt;
}

}  // namespace lumenor::paths
