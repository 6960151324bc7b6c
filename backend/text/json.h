#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace lumenor {
// Key order is part of the contract for result records and persisted files.
using Json = nlohmann::ordered_json;
}  // namespace lumenor

namespace lumenor {
// Serialises without throwing: invalid UTF-8 (a window title, say) becomes U+FFFD. The same
// text as nlohmann's dump, with strings escaped a run of plain bytes at a time: a file's text
// can be megabytes.
std::string to_text(const Json& j);
}  // namespace lumenor
