// The program's connection to its windowing system, over the back ends it was built with. Apart
// from the choice itself, so that the choice can be tested over any list.
#include <cstdlib>

#include "platform/backends.h"

namespace platform {

std::unique_ptr<Display> OpenDisplay() {
  const char* forced = std::getenv("CARPET_BACKEND");
  return ChooseDisplay(BuiltInBackends(), forced ? forced : "");
}

}  // namespace platform
