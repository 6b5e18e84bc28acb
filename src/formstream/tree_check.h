// Checks of an in-memory tree before it is written or printed, so that whatever comes out can
// be read back by ReadBinary or ParseText.
#pragma once

#include <string_view>

#include "formstream/tree.h"

namespace formstream {

// Throws FormStreamError, its message starting with `prefix`. for_text also refuses the names
// that the text form reads back as something else (object, end, True, False).
void CheckTree(const Object& root, std::string_view prefix, bool for_text);

}  // namespace formstream
