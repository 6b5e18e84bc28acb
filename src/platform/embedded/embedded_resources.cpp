/*
 * Scans the embedded table from the start for an exact match of type and name; the span returned
 * views the entry's data without copying it.
 */
#include "platform/embedded/embedded_resources.h"

#include "platform/platform.h"

namespace platform {

std::optional<std::span<const std::uint8_t>> LoadResourceData(std::string_view type,
                                                              std::string_view name) {
  for (std::size_t i = 0; i < embedded::kResourceCount; ++i) {
    const embedded::Resource& r = embedded::kResources[i];
    if (type == r.type && name == r.name) return std::span<const std::uint8_t>(r.data, r.size);
  }
  return std::nullopt;
}

}  // namespace platform
