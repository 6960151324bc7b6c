/*
 * Turns n secure random bytes into 2n lowercase hex digits, each byte's high half first.
 */
#include "platform/system.h"

namespace lumenor::sys {

std::string random_hex(std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : random_bytes(n)) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace lumenor::sys
