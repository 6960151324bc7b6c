#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/workspace.h"
#include "text/expected.h"
#include "text/json.h"

namespace lumenor::persistence {

// The data directory (paths::data_dir), or none when USERPROFILE is not set: then nothing is
// read or written.
using DataDir = std::optional<std::filesystem::path>;

struct SavedWorkspace {
  std::uint8_t id = 0;
  std::string name;
  std::uint8_t current_page = 0;
  bool operator==(const SavedWorkspace&) const = default;
};

struct SavedPage {
  std::string name;
  std::string exe;
  std::string args;
  bool operator==(const SavedPage&) const = default;
};

// None when the text is not exactly a valid file of its kind.
std::optional<std::vector<SavedWorkspace>> parse_workspaces(std::string_view text);
std::optional<std::vector<SavedPage>> parse_pages(std::string_view text);
std::string format_workspaces(const std::vector<SavedWorkspace>& list);
std::string format_pages(const std::vector<SavedPage>& list);

// Temporary files of interrupted saves, left by a process that died mid-write.
void remove_leftover_temporaries(const DataDir& dir);
// Never empty: one default workspace when the file is missing, bad or empty. A file that
// cannot be read as saved is renamed aside first (the log says where); repeated ids are
// renumbered, and the original is copied aside.
std::vector<WorkspaceRef> load_workspaces(const DataDir& dir);
// At most 251 pages (ids 5..255); a file with more is copied aside first.
std::vector<CustomPage> load_custom_pages(const DataDir& dir);
// The file is replaced whole or not at all; the error says it was not.
Status save_workspaces(const DataDir& dir, const std::vector<WorkspaceRef>& snapshot);
Status save_custom_pages(const DataDir& dir, const std::vector<CustomPage>& pages);
// The UI's own settings, an object of named values (a terminal panel's tabs and zoom); an
// empty object when the file is missing or is not one (such a file is renamed aside first).
Json load_ui_settings(const DataDir& dir);
Status save_ui_settings(const DataDir& dir, const Json& settings);

// A settings file of the data folder (one JSON value, e.g. "launcher.json"): none when it is
// missing or there is no data folder; a file that is not JSON is renamed aside first.
std::optional<Json> load_settings(const DataDir& dir, const char* name);
Status save_settings(const DataDir& dir, const char* name, const Json& value);

}  // namespace lumenor::persistence
