#pragma once
#include <optional>
#include <string>
#include <vector>

namespace lumenor {

struct DirEntry {
  std::string name;
  bool is_dir = false;  // links followed
  bool operator==(const DirEntry&) const = default;
};

// Paths are Windows paths as UTF-8 text; each method is one file-system query.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // The path's metadata can be read.
  virtual bool exists(const std::string& path) = 0;
  // The entries in the order the file system gives them; none when the directory cannot be
  // listed. An entry that cannot be read is left out.
  virtual std::optional<std::vector<DirEntry>> list(const std::string& dir) = 0;
  // None when the variable is not set.
  virtual std::optional<std::string> env(const std::string& name) = 0;
};

}  // namespace lumenor
