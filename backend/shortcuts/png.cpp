#include "shortcuts/png.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace lumenor::shortcuts {

namespace {

// An icon is encoded in microseconds or the desktop's thousand icons take tens of
// milliseconds: each row is filtered with Sub (an icon's flat areas and soft gradients become
// runs of small values) and deflated in one block of the fixed codes, with the greedy matches
// of a one-entry hash table, zlib's own approach at its fastest level.

constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

std::uint32_t crc32(const char* data, std::size_t size) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i)
    c = kCrcTable[(c ^ static_cast<std::uint8_t>(data[i])) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t a = 1, b = 0;
  while (size > 0) {
    const std::size_t block = size < 5552 ? size : 5552;  // the most before b can overflow
    for (std::size_t i = 0; i < block; ++i) b += a += data[i];
    a %= 65521;
    b %= 65521;
    data += block;
    size -= block;
  }
  return b << 16 | a;
}

std::uint32_t reversed(std::uint32_t code, int bits) {
  std::uint32_t out = 0;
  for (int i = 0; i < bits; ++i, code >>= 1) out = out << 1 | (code & 1);
  return out;
}

struct Code {
  std::uint16_t bits;  // reversed, as deflate writes a code from its first bit
  std::uint8_t length;
};

// The fixed literal/length code of deflate.
const std::array<Code, 288> kFixed = [] {
  std::array<Code, 288> codes{};
  for (std::uint32_t s = 0; s < 288; ++s) {
    const auto [first, base, length] = s < 144   ? std::array<std::uint32_t, 3>{0, 0x30, 8}
                                       : s < 256 ? std::array<std::uint32_t, 3>{144, 0x190, 9}
                                       : s < 280 ? std::array<std::uint32_t, 3>{256, 0, 7}
                                                 : std::array<std::uint32_t, 3>{280, 0xC0, 8};
    const auto l = static_cast<int>(length);
    codes[s] = {static_cast<std::uint16_t>(reversed(base + s - first, l)), static_cast<std::uint8_t>(l)};
  }
  return codes;
}();

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The length code of each match length 3…258.
const std::array<std::uint8_t, 256> kLengthCode = [] {
  std::array<std::uint8_t, 256> codes{};
  for (std::size_t c = 0; c < kLengthBase.size(); ++c)
    for (std::size_t len = kLengthBase[c];
         len <= 258 && (c + 1 == kLengthBase.size() || len < kLengthBase[c + 1]); ++len)
      codes[len - 3] = static_cast<std::uint8_t>(c);
  return codes;
}();

class Bits {
 public:
  explicit Bits(std::string& out) : out_(out) {}
  void put(std::uint32_t value, int count) {
    pending_ |= static_cast<std::uint64_t>(value) << filled_;
    filled_ += count;
    if (filled_ >= 32) {
      const auto word = static_cast<std::uint32_t>(pending_);
      const char bytes[4] = {static_cast<char>(word), static_cast<char>(word >> 8),
                             static_cast<char>(word >> 16), static_cast<char>(word >> 24)};
      out_.append(bytes, 4);
      pending_ >>= 32;
      filled_ -= 32;
    }
  }
  void code(unsigned symbol) { put(kFixed[symbol].bits, kFixed[symbol].length); }
  void flush() {
    for (; filled_ > 0; filled_ -= 8, pending_ >>= 8) out_ += static_cast<char>(pending_);
    filled_ = 0;
  }

 private:
  std::string& out_;
  std::uint64_t pending_ = 0;
  int filled_ = 0;
};

void put_match(Bits& bits, std::size_t length, std::size_t distance) {
  const unsigned c = kLengthCode[length - 3];
  bits.code(257 + c);
  if (kLengthExtra[c]) bits.put(static_cast<std::uint32_t>(length - kLengthBase[c]), kLengthExtra[c]);
  const auto d = static_cast<std::uint32_t>(distance - 1);
  if (d < 4) return bits.put(reversed(d, 5), 5);
  const int k = std::bit_width(d) - 1;
  const std::uint32_t code = 2 * static_cast<std::uint32_t>(k) + ((d >> (k - 1)) & 1);
  bits.put(reversed(code, 5), 5);
  bits.put(d & ((1u << (k - 1)) - 1), k - 1);
}

// A zlib stream of the bytes.
void deflate(const std::vector<std::uint8_t>& data, std::string& out) {
  constexpr std::size_t kWindow = 32768, kMaxMatch = 258;
  out += "\x78\x01";  // 32 KiB window, fastest level
  Bits bits(out);
  bits.put(0b011, 3);  // the last block, the fixed codes
  const std::size_t n = data.size();
  const int hash_bits = std::clamp(static_cast<int>(std::bit_width(n)), 10, 15);
  std::vector<std::uint32_t> last(std::size_t{1} << hash_bits, 0);  // position + 1 of a hash
  const auto hash = [&](std::size_t i) {
    const std::uint32_t v = data[i] | data[i + 1] << 8 | data[i + 2] << 16;
    return (v * 2654435761u) >> (32 - hash_bits);
  };
  std::size_t i = 0;
  while (i + 3 <= n) {
    const std::uint32_t h = hash(i);
    const std::size_t candidate = last[h];
    last[h] = static_cast<std::uint32_t>(i + 1);
    if (candidate && i - (candidate - 1) <= kWindow) {
      const std::size_t from = candidate - 1;
      const std::size_t most = std::min(kMaxMatch, n - i);
      std::size_t length = 0;
      while (length < most && data[from + length] == data[i + length]) ++length;
      if (length >= 3) {
        put_match(bits, length, i - from);
        i += length;
        continue;
      }
    }
    bits.code(data[i++]);
  }
  for (; i < n; ++i) bits.code(data[i]);
  bits.code(256);
  bits.flush();
  const std::uint32_t check = adler32(data.data(), n);
  const char tail[4] = {static_cast<char>(check >> 24), static_cast<char>(check >> 16),
                        static_cast<char>(check >> 8), static_cast<char>(check)};
  out.append(tail, 4);
}

void put_u32(std::string& out, std::uint32_t v) {
  const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                         static_cast<char>(v)};
  out.append(bytes, 4);
}

// Appends the chunk whose type and data were appended from start on, framed by its size and CRC.
void close_chunk(std::string& out, std::size_t start) {
  const auto size = static_cast<std::uint32_t>(out.size() - start - 4);
  const char bytes[4] = {static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                         static_cast<char>(size >> 8), static_cast<char>(size)};
  std::memcpy(out.data() + start - 4, bytes, 4);
  put_u32(out, crc32(out.data() + start, out.size() - start));
}

std::size_t open_chunk(std::string& out, const char* type) {
  out.append(4, '\0');
  const std::size_t start = out.size();
  out.append(type, 4);
  return start;
}

}  // namespace

std::string encode_png(const std::uint8_t* rgba, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  const auto row = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> filtered((row + 1) * static_cast<std::size_t>(height));
  std::uint8_t* to = filtered.data();
  for (int y = 0; y < height; ++y, rgba += row) {
    *to++ = 1;  // Sub
    for (std::size_t x = 0; x < 4; ++x) *to++ = rgba[x];
    for (std::size_t x = 4; x < row; ++x) *to++ = static_cast<std::uint8_t>(rgba[x] - rgba[x - 4]);
  }
  std::string out = "\x89PNG\r\n\x1a\n";
  out.reserve(filtered.size() / 2 + 64);
  std::size_t chunk = open_chunk(out, "IHDR");
  put_u32(out, static_cast<std::uint32_t>(width));
  put_u32(out, static_cast<std::uint32_t>(height));
  out.append("\x08\x06\x00\x00\x00", 5);  // 8 bits a channel, RGBA, deflate, filtered, not interlaced
  close_chunk(out, chunk);
  chunk = open_chunk(out, "IDAT");
  deflate(filtered, out);
  close_chunk(out, chunk);
  close_chunk(out, open_chunk(out, "IEND"));
  return out;
}

}  // namespace lumenor::shortcuts
