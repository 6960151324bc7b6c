#pragma once
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace lumenor::sim {

// A scripted file system: the files and folders that exist, compared as Windows does (either
// slash, any letter case). A file's folders exist with it.
class SimFiles final : public FileSystem {
 public:
  void add_file(const std::string& path);
  void add_dir(const std::string& path);
  // Listing this folder fails from now on.
  void deny_listing(const std::string& dir);

  bool exists(const std::string& path) override;
  std::optional<std::vector<DirEntry>> list(const std::string& dir) override;

 private:
  struct Node {
    std::string name;
    bool is_dir = false;
    std::vector<std::string> children;  // keys, in the order they were added
  };
  void add(const std::string& path, bool is_dir);

  std::mutex mutex_;
  std::map<std::string, Node> nodes_;  // by lower-case path with backslashes
  std::set<std::string> denied_;
};

}  // namespace lumenor::sim
