// The back ends a program is built with, and the choice among them at run time.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "platform/platform.h"

namespace platform {

// What each back end exports: its name (for CARPET_BACKEND), a cheap test of whether its system
// seems to be running, and the connection to it.
struct Backend {
  std::string_view name;
  // Whether the automatic choice should try this back end: its socket or variable is there. Null
  // for a back end that is only ever used when CARPET_BACKEND names it.
  bool (*present)();
  // Throws std::runtime_error naming what could not be opened.
  std::unique_ptr<Display> (*open)();
};

// The back ends linked into this program, in the order the automatic choice tries them. Each
// program has a list of its own (choose/backend_list.cpp, compiled for that list).
std::span<const Backend* const> BuiltInBackends();

// The choice OpenDisplay makes, over any list: the back end named by `forced` when it is not
// empty (an unknown name is an error that lists the known ones), otherwise the first present back
// end that opens; when none is present, each automatic one is tried for its own message.
std::unique_ptr<Display> ChooseDisplay(std::span<const Backend* const> backends,
                                       std::string_view forced);

}  // namespace platform
