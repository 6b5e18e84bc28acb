// Reads the binary form stream: "TPF0", then the root object.
#pragma once

#include <cstdint>
#include <span>

#include "formstream/tree.h"

namespace formstream {

// Throws FormStreamError naming the object, the property and the byte offset of what is wrong.
Object ReadBinary(std::span<const std::uint8_t> bytes);

}  // namespace formstream
