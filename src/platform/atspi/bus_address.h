// Where the buses may be, as far as the environment tells without touching them: for the program
// deciding whether the bridge is worth loading, and for the bridge itself.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace platform::atspi {

// The variable's value, empty when it is not set.
inline std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Whether the user's session seems to have a bus: named, or in the runtime directory.
inline bool SessionBusLikely() {
  if (!Environment("DBUS_SESSION_BUS_ADDRESS").empty()) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  char path[4096];
  return runtime && *runtime &&
         std::snprintf(path, sizeof path, "%s/bus", runtime) < static_cast<int>(sizeof path) &&
         access(path, F_OK) == 0;
}

// An address from outside the environment (a window system's property anyone may set, or a
// service's answer) is used only when it names local sockets: other transports could run
// programs or reach other hosts.
inline bool OnlyLocalSockets(std::string_view address) {
  if (address.empty()) return false;
  for (;;) {
    const std::size_t end = address.find(';');
    if (!address.substr(0, end).starts_with("unix:")) return false;
    if (end == std::string_view::npos) return true;
    address.remove_prefix(end + 1);
  }
}

}  // namespace platform::atspi
