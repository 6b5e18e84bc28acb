// The error box: a second top-level with the message and OK and Cancel, a child of its owner.
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace platform::wayland {

class Connection;
class TopLevel;

// Shows the box over owner (none for null) and runs the event loop until the user answers, while
// the owner takes no input. Throws std::runtime_error when the box cannot be shown.
ErrorChoice RunErrorBox(Connection& connection, TopLevel* owner, std::string_view title,
                        std::string_view message);

}  // namespace platform::wayland
