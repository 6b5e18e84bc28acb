#include <string>

#include "platform/platform.h"
#include "platform/win32/win32_internal.h"

namespace platform {

std::optional<std::span<const std::uint8_t>> LoadResourceData(std::string_view type,
                                                              std::string_view name) {
  const std::string type_name(type), resource_name(name);
  // Predefined types go by number (10 is RT_RCDATA), the others by name.
  const char* type_id = type == "RCDATA" ? MAKEINTRESOURCEA(10) : type_name.c_str();
  HRSRC found = FindResourceA(nullptr, resource_name.c_str(), type_id);
  if (!found) return std::nullopt;
  HGLOBAL loaded = LoadResource(nullptr, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return std::nullopt;
  // Resources stay mapped with the module, for the whole life of the program.
  return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data),
                                       SizeofResource(nullptr, found));
}

}  // namespace platform
