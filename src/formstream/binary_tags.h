// The value tags of the binary form stream, shared by its reader and its writer.
#pragma once

#include <cstdint>

namespace formstream {

enum Tag : std::uint8_t {
  kTagEndOfList = 0,
  kTagList = 1,
  kTagInt8 = 2,
  kTagInt16 = 3,
  kTagInt32 = 4,
  kTagString = 6,
  kTagIdent = 7,
  kTagFalse = 8,
  kTagTrue = 9,
  kTagSet = 11,
  kTagLongString = 12,
  kTagUtf8String = 20,
};

}  // namespace formstream
