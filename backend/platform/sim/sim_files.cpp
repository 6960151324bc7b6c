/*
 * Keeps the simulated tree in one map from normalised path to node; a folder lists its children by
 * key and does not own them. Paths pass through components() and key_of() before any lookup, so
 * "C:/Temp" and "c:\temp\" meet at one entry. Each operation holds the mutex while it touches the
 * tree, and add_file() and add_dir() leave that to add().
 */
#include "platform/sim/sim_files.h"

#include "text/text.h"

namespace lumenor::sim {

namespace {

std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> out;
  std::string part;
  // The extra separator flushes the last part; empty parts are dropped, so "C:/Temp//a" gives
  // "C:", "Temp" and "a".
  for (char c : path + '\\') {
    if (c == '\\' || c == '/') {
      if (!part.empty()) out.push_back(std::move(part));
      part.clear();
    } else {
      part += c;
    }
  }
  return out;
}

std::string key_of(const std::vector<std::string>& parts, std::size_t n) {
  std::string key;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) key += '\\';
    key += text::to_lower_ascii(parts[i]);
  }
  return key;
}

}  // namespace

void SimFiles::add(const std::string& path, bool is_dir) {
  const auto parts = components(path);
  std::lock_guard lock(mutex_);
  std::string parent;
  for (std::size_t i = 1; i <= parts.size(); ++i) {
    const std::string key = key_of(parts, i);
    const bool dir = i < parts.size() || is_dir;
    auto [node, added] = nodes_.try_emplace(key, Node{parts[i - 1], dir, {}});
    // A node can turn from file into folder but not back, whatever is added later.
    node->second.is_dir = node->second.is_dir || dir;
    // Only a new node joins its parent's list, so adding a path twice does not list it twice.
    if (added && !parent.empty()) nodes_[parent].children.push_back(key);
    parent = key;
  }
}

void SimFiles::add_file(const std::string& path) { add(path, false); }
void SimFiles::add_dir(const std::string& path) { add(path, true); }

void SimFiles::deny_listing(const std::string& dir) {
  const auto parts = components(dir);
  std::lock_guard lock(mutex_);
  denied_.insert(key_of(parts, parts.size()));
}

bool SimFiles::exists(const std::string& path) {
  const auto parts = components(path);
  std::lock_guard lock(mutex_);
  return !parts.empty() && nodes_.count(key_of(parts, parts.size()));
}

std::optional<std::vector<DirEntry>> SimFiles::list(const std::string& dir) {
  const auto parts = components(dir);
  const std::string key = key_of(parts, parts.size());
  std::lock_guard lock(mutex_);
  const auto node = nodes_.find(key);
  // A denied folder still passes exists(); an empty one gives an empty list, not nullopt.
  if (node == nodes_.end() || !node->second.is_dir || denied_.count(key)) return std::nullopt;
  std::vector<DirEntry> out;
  for (const std::string& child : node->second.children) {
    const Node& c = nodes_.at(child);
    out.push_back({c.name, c.is_dir});
  }
  return out;
}

}  // namespace lumenor::sim
