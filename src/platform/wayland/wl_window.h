// The main window of the platform interface.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace platform::wayland {

class Connection;

std::unique_ptr<platform::Window> MakeWindow(Connection& connection, WindowParams params);

}  // namespace platform::wayland
