#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/dir_entry.h"

namespace lumenor {

// Paths are Windows paths as UTF-8 text; each method is one file-system query.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // The path's metadata can be read.
  virtual bool exists(const std::string& path) = 0;
  // The entries in the order the file system gives them, a link as what it points to; none
  // when the directory cannot be listed. An entry that cannot be read is left out.
  virtual std::optional<std::vector<DirEntry>> list(const std::string& dir) = 0;
};

}  // namespace lumenor
