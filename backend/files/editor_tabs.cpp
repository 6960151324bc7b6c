/*
 * Loads and saves the list of open tab paths as a JSON array in one file in the data folder.
 * Reading gives an empty list when there is no folder, no file or no array, so a caller sees an
 * error only from a failed save. One mutex covers both the read and the replacement of the file.
 */
#include "files/editor_tabs.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/replace_file.h"

namespace lumenor::files {

namespace {

constexpr const char* kTabsFile = "editor-tabs.json";
// Two saves at once would race for the same file.
std::mutex tabs_file_lock;

}  // namespace

Result editor_tabs(Shell& shell) {
  Json out = Json::array();
  if (!shell.data_dir) return Result::success(std::move(out));
  const std::filesystem::path file = *shell.data_dir / kTabsFile;
  std::string text;
  {
    const std::lock_guard lock(tabs_file_lock);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return Result::success(std::move(out));
    std::ifstream in(file, std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    text = std::move(buf).str();
  }
  // With exceptions off, malformed text parses to a discarded value, which is not an array and so
  // ends as the empty list.
  const Json doc = Json::parse(text, nullptr, false);
  if (!doc.is_array()) return Result::success(std::move(out));
  for (const Json& p : doc)
    if (p.is_string() && out.size() < kMaxTabs) out.push_back(p);
  return Result::success(std::move(out));
}

Result set_editor_tabs(Shell& shell, std::vector<std::string> paths) {
  if (!shell.data_dir) return Result::success();
  // The first kMaxTabs paths stay: of 70 given, the last 6 are dropped.
  if (paths.size() > kMaxTabs) paths.resize(kMaxTabs);
  Json list = Json::array();
  for (std::string& p : paths) list.push_back(std::move(p));
  const std::lock_guard lock(tabs_file_lock);
  std::error_code ec;
  std::filesystem::create_directories(*shell.data_dir, ec);
  if (Status written = replace_file(*shell.data_dir / kTabsFile, to_text(list) + "\n"); !written.ok())
    return Error{"the open tabs could not be saved to " + (*shell.data_dir / kTabsFile).string() + ": " +
                 written.error().message};
  return Result::success();
}

}  // namespace lumenor::files
