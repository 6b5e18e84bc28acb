// The X11 back end's entry in the list: its Display is the connection's (backends.h).
#include <cstdlib>

#include "platform/backends.h"
#include "x11_internal.h"

namespace platform::x11 {

// Chosen where DISPLAY names a server.
extern const Backend kBackend{"x11",
                              [] {
                                const char* name = std::getenv("DISPLAY");
                                return name != nullptr && *name != '\0';
                              },
                              []() -> std::unique_ptr<platform::Display> {
                                return std::make_unique<ConnectionDisplay<Connection>>();
                              }};

}  // namespace platform::x11
