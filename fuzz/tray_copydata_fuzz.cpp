// The tray window's WM_COPYDATA: any bytes under any dwData are refused or read, and what is
// read stays inside its fields as valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "text/text.h"
#include "tray/copydata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumenor::tray;
  if (size < 1) return 0;
  // The first byte picks dwData; 5 of them stand for values no sender uses.
  const std::uint64_t dw_data = data[0] < 250 ? data[0] % 5 : 0xFFFFFFFF00000000ull + data[0];
  const auto request = parse_copydata(dw_data, std::span(data + 1, size - 1));
  if (!request) return 0;
  if (const auto* n = std::get_if<NotifyRequest>(&*request)) {
    if (!lumenor::text::is_valid_utf8(n->tip) || n->tip.size() > 128 * 3) std::abort();
    if (!lumenor::text::is_valid_utf8(n->info) || n->info.size() > 256 * 3) std::abort();
    if (!lumenor::text::is_valid_utf8(n->info_title) || n->info_title.size() > 64 * 3) std::abort();
    if (n->icon_bits && (n->icon_bits->width > kMaxIconSide || n->icon_bits->height > kMaxIconSide ||
                         n->icon_bits->mask.size() + n->icon_bits->color.size() > size))
      std::abort();
  }
  return 0;
}
