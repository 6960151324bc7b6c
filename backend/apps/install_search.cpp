/*
 * Finds installed programs in two ways: locate_code_editor tests fixed full paths, while
 * find_executable walks the folders below the install roots. Both include places under the local
 * application data folder only when the environment yields one.
 */
#include "apps/install_search.h"

#include "platform/paths.h"
#include "text/text.h"

namespace lumenor::apps {

namespace {

// The root is depth 0, so a file in root\a\b\c\d is found and one a folder deeper is not. The
// bound also ends the recursion if a folder leads back to its parent.
constexpr int kMaxDepth = 4;

std::optional<std::string> search(FileSystem& files, const std::string& dir, const std::string& name,
                                  int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  const auto entries = files.list(dir);
  // An unreadable folder counts as empty, so the walk goes on with its siblings.
  if (!entries) return std::nullopt;
  for (const DirEntry& e : *entries) {
    const std::string path = dir + "\\" + e.name;
    if (e.is_dir) {
      // Depth first: a folder listed before a matching file is searched to the bottom first, so
      // the deeper file wins.
      if (auto hit = search(files, path, name, depth + 1)) return hit;
    } else if (text::iequals_ascii(e.name, name)) {
      return path;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> locate_code_editor(FileSystem& files, EnvironmentApi& environment) {
  std::vector<std::string> candidates;
  if (const auto local = paths::local_app_data(environment))
    candidates.push_back(*local + "\\Programs\\Microsoft VS Code\\Code.exe");
  candidates.push_back("C:\\Program Files\\Microsoft VS Code\\Code.exe");
  candidates.push_back("C:\\Program Files (x86)\\Microsoft VS Code\\Code.exe");
  for (const std::string& path : candidates)
    if (files.exists(path)) return path;
  return std::nullopt;
}

std::vector<std::string> search_roots(EnvironmentApi& environment) {
  std::vector<std::string> roots = {"C:\\Program Files\\Tencent", "C:\\Program Files (x86)\\Tencent",
                                    "C:\\Program Files\\WXWork", "C:\\Program Files (x86)\\WXWork"};
  if (const auto local = paths::local_app_data(environment)) {
    roots.push_back(*local + "\\Programs");
    roots.push_back(*local + "\\Tencent");
  }
  return roots;
}

std::optional<std::string> find_executable(FileSystem& files, EnvironmentApi& environment,
                                           const std::string& name) {
  for (const std::string& root : search_roots(environment))
    if (files.exists(root))
      if (auto hit = search(files, root, name, 0)) return hit;
  return std::nullopt;
}

}  // namespace lumenor::apps
