// Prints a tree as the text form of a stored form.
#pragma once

#include <string>

#include "formstream/tree.h"

namespace formstream {

// Throws FormStreamError for a tree that ParseText could not read back.
std::string PrintText(const Object& root);

}  // namespace formstream
