// Parses the text form of a stored form ("object Form1: TForm1 ... end").
#pragma once

#include <string_view>

#include "formstream/tree.h"

namespace formstream {

// Records the line of every object and property. Throws FormStreamError naming the line.
Object ParseText(std::string_view text);

}  // namespace formstream
