#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks). Every byte a terminal
// prints goes through encode, so it works from a table of two output characters per 12 bits.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumenor::base64 {

constexpr std::size_t encoded_size(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

// Appends the encoding of size bytes at data to out.
void encode_append(const unsigned char* data, std::size_t size, std::string& out);
std::string encode(std::string_view bytes);
// None when the text is not padded base64 of the standard alphabet.
std::optional<std::string> decode(std::string_view text);

}  // namespace lumenor::base64
