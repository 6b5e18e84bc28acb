// The child of carpet-floor as C++, with the C++ runtime linked and started, as the program has
// it: one call into the runtime keeps the linker from dropping it.
#include <exception>

#include "floor_child.c"

namespace {
const bool kRuntime = (std::set_terminate(std::get_terminate()), true);
}  // namespace
