/*
 * Encodes pixels to PNG in memory with stb_image_write, compiled privately into this unit and
 * without its file functions.
 */
#include "shortcuts/png.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace lumenor::shortcuts {

std::string encode_png(const std::uint8_t* rgba, int width, int height) {
  std::string out;
  const auto append = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<std::size_t>(size));
  };
  // Four channels per pixel and rows without padding: a width of 32 gives a stride of 128 bytes.
  if (!stbi_write_png_to_func(append, &out, width, height, 4, rgba, width * 4)) return {};
  return out;
}

}  // namespace lumenor::shortcuts
