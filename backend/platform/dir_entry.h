#pragma once
#include <string>

namespace lumenor {

// One entry of a folder listing; whether a link counts as what it points to is the listing's
// to say.
struct DirEntry {
  std::string name;
  bool is_dir = false;
  bool operator==(const DirEntry&) const = default;
};

}  // namespace lumenor
