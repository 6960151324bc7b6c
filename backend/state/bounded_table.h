#pragma once
#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include "text/expected.h"

namespace lumenor {

// Keys are never removed from the tables a client fills (slot ids, IM paths), so a client
// inventing new ones could grow one without end: a call whose new keys would take the table
// past its bound is refused whole, before anything of it is stored.
template <class Table, class Batch, class KeyOf>
[[nodiscard]] Status check_bound(const Table& table, const Batch& batch, KeyOf key_of, std::size_t limit,
                                 std::string_view what) {
  std::set<std::string_view> added;  // a key named twice is added once
  for (const auto& item : batch)
    if (!table.count(key_of(item))) added.insert(key_of(item));
  if (added.empty() || table.size() + added.size() <= limit) return {};
  return Error{"too many " + std::string(what) + " (limit " + std::to_string(limit) +
               "): nothing of this call was stored"};
}

}  // namespace lumenor
