// The Wayland back end's entry for the run-time choice: its Display is the connection's
// (backends.h).
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/backends.h"
#include "wl_connection.h"
#include "wl_error_box.h"
#include "wl_window.h"

namespace platform::wayland {

// Chosen where a compositor seems to run: it handed us a socket, WAYLAND_DISPLAY names one, or
// the default socket is there.
extern const Backend kBackend{"wayland",
                              [] {
                                if (std::getenv("WAYLAND_SOCKET") != nullptr) return true;
                                const char* name = std::getenv("WAYLAND_DISPLAY");
                                if (name != nullptr && *name != '\0') return true;
                                const char* runtime = std::getenv("XDG_RUNTIME_DIR");
                                return runtime != nullptr && *runtime != '\0' &&
                                       access((std::string(runtime) + "/wayland-0").c_str(),
                                              F_OK) == 0;
                              },
                              []() -> std::unique_ptr<platform::Display> {
                                return std::make_unique<ConnectionDisplay<Connection>>();
                              }};

}  // namespace platform::wayland
