// The loaders of the persisted files: any text is refused or read, and what is read is
// written back and read again to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "state/persistence.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumenor::persistence;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto workspaces = parse_workspaces(text)) {
    const auto again = parse_workspaces(format_workspaces(*workspaces));
    if (!again || *again != *workspaces) std::abort();
  }
  if (const auto pages = parse_pages(text)) {
    const auto again = parse_pages(format_pages(*pages));
    if (!again || *again != *pages) std::abort();
  }
  return 0;
}
