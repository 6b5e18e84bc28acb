// Writes the binary form stream.
#pragma once

#include <cstdint>
#include <vector>

#include "formstream/tree.h"

namespace formstream {

// Throws FormStreamError for a tree that ReadBinary could not read back.
std::vector<std::uint8_t> WriteBinary(const Object& root);

}  // namespace formstream
