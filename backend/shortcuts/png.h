#pragma once
#include <cstdint>
#include <string>

namespace lumenor::shortcuts {

// A PNG file of 8-bit RGBA pixels, rows top to bottom; empty when encoding fails.
std::string encode_png(const std::uint8_t* rgba, int width, int height);

}  // namespace lumenor::shortcuts
