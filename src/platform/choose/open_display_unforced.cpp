// The program's connection to its windowing system where the platform has a single back end and
// a program takes no setting from its environment: the automatic choice, which opens that back
// end, with nothing read. A CARPET_BACKEND inherited from elsewhere changes nothing.
#include "platform/backends.h"

namespace platform {

std::unique_ptr<Display> OpenDisplay() {
  return ChooseDisplay(BuiltInBackends(), {});
}

}  // namespace platform
