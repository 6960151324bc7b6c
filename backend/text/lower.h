#pragma once
#include <string>
#include <string_view>

namespace lumenor::text {

// Unicode lower case of well-formed UTF-8 text, from the platform's own case tables (Windows)
// or utf8proc's.
std::string to_lower_unicode(std::string_view utf8);

}  // namespace lumenor::text
