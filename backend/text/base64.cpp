/*
 * Encodes bytes as padded base64 and decodes it again, with lookup tables built at compile time
 * from one alphabet. Encoding writes whole groups of three bytes and then pads the tail; decoding
 * works in groups of four characters and gives up on the whole text at the first bad one.
 */
#include "text/base64.h"

#include <array>
#include <cstdint>

namespace lumenor::base64 {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// For each 12-bit value, its two output characters.
constexpr std::array<std::array<char, 2>, 4096> pairs = [] {
  std::array<std::array<char, 2>, 4096> t{};
  for (std::size_t i = 0; i < 4096; ++i) t[i] = {alphabet[i >> 6], alphabet[i & 63]};
  return t;
}();

// -1 marks bytes outside the alphabet, '=' among them.
constexpr std::array<std::int8_t, 256> values = [] {
  std::array<std::int8_t, 256> t{};
  t.fill(-1);
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}();

}  // namespace

void encode_append(const unsigned char* in, std::size_t size, std::string& out) {
  const std::size_t start = out.size();
  // Sized once and then written through a pointer. The input must not lie inside out, since
  // resizing may move its buffer.
  out.resize(start + encoded_size(size));
  char* o = out.data() + start;
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3, o += 4) {
    // "Man" is 0x4D616E: the upper 12 bits, 0x4D6, give "TW" and the lower, 0x16E, give "Fu".
    const std::uint32_t v = std::uint32_t(in[i]) << 16 | std::uint32_t(in[i + 1]) << 8 | in[i + 2];
    const auto& hi = pairs[v >> 12];
    const auto& lo = pairs[v & 0xfff];
    o[0] = hi[0];
    o[1] = hi[1];
    o[2] = lo[0];
    o[3] = lo[1];
  }
  if (const std::size_t rest = size - i) {
    // One or two bytes are left, with zeros filling the missing bits: "M" alone becomes "TQ==".
    const std::uint32_t v = std::uint32_t(in[i]) << 16 | (rest == 2 ? std::uint32_t(in[i + 1]) << 8 : 0);
    o[0] = alphabet[v >> 18];
    o[1] = alphabet[(v >> 12) & 63];
    o[2] = rest == 2 ? alphabet[(v >> 6) & 63] : '=';
    o[3] = '=';
  }
}

std::string encode(std::string_view bytes) {
  std::string out;
  encode_append(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
  return out;
}

std::optional<std::string> decode(std::string_view text) {
  // Empty text passes and decodes to an empty string.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Padding counts only in the last group; an '=' in an earlier one fails the lookup below.
    const int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      // Padded places add zero bits, so the shifts below stay the same for each group.
      const std::int8_t d = k < 4 - pad ? values[static_cast<unsigned char>(text[i + k])] : 0;
      if (d < 0) return std::nullopt;
      v = v << 6 | static_cast<std::uint32_t>(d);
    }
    if (pad == 1 && text[i + 2] == '=') return std::nullopt;  // "x=y=" is not padding
    out += static_cast<char>(v >> 16);
    if (pad < 2) out += static_cast<char>(v >> 8 & 0xff);
    if (pad < 1) out += static_cast<char>(v & 0xff);
  }
  return out;
}

}  // namespace lumenor::base64
