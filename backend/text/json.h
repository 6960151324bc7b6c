#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace lumenor {
// Key order is part of the contract for result records and persisted files.
using Json = nlohmann::ordered_json;
}  // namespace lumenor

namespace lumenor {
// Serialises without throwing: invalid UTF-8 (a window title, say) becomes U+FFFD.
inline std::string to_text(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }
}  // namespace lumenor
