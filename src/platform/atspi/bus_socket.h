// The local socket of a D-Bus address and the greeting on it, for both of the program's D-Bus
// clients (status_watcher.h in the program, dbus_connection.h in the bridge).
#pragma once

#include <string>
#include <string_view>

namespace platform::atspi {

// A non-blocking socket connected to the first of the address's unix:path= or unix:abstract=
// entries that takes it, or -1. Other transports are passed over: they could reach other hosts
// or run programs. An empty address is the session bus of the runtime directory.
int ConnectLocal(std::string_view address);

// The authentication to send first: EXTERNAL, as the uid the bus knows from the socket.
std::string AuthExternal();

}  // namespace platform::atspi
