// The D-Bus library (sd-bus, in libsystemd), opened when accessibility is first looked for: the
// program does not link it, so a system without it runs as before, only without accessibility.
// Every function the bridge calls goes through this table, declared from the library's own
// header so that no signature is written twice, and opened as the back ends open theirs
// (platform/loader).
#pragma once

#include <systemd/sd-bus.h>

#include <memory>

#include "platform/loader/library_table.h"

namespace platform::atspi {

#define CARPET_SD_BUS_FUNCTIONS(X)    \
  X(sd_bus_add_fallback_vtable)       \
  X(sd_bus_add_filter)                \
  X(sd_bus_add_match_async)           \
  X(sd_bus_add_object_vtable)         \
  X(sd_bus_call_async)                \
  X(sd_bus_call_method_async)         \
  X(sd_bus_close_unref)               \
  X(sd_bus_emit_signal)               \
  X(sd_bus_error_set)                 \
  X(sd_bus_get_events)                \
  X(sd_bus_get_fd)                    \
  X(sd_bus_get_timeout)               \
  X(sd_bus_get_unique_name)           \
  X(sd_bus_match_signal_async)        \
  X(sd_bus_message_append)            \
  X(sd_bus_message_close_container)   \
  X(sd_bus_message_enter_container)   \
  X(sd_bus_message_exit_container)    \
  X(sd_bus_message_get_bus)           \
  X(sd_bus_message_is_method_error)   \
  X(sd_bus_message_is_signal)         \
  X(sd_bus_message_new_method_call)   \
  X(sd_bus_message_new_method_return) \
  X(sd_bus_message_open_container)    \
  X(sd_bus_message_peek_type)         \
  X(sd_bus_message_read)              \
  X(sd_bus_message_set_auto_start)    \
  X(sd_bus_message_skip)              \
  X(sd_bus_message_unref)             \
  X(sd_bus_new)                       \
  X(sd_bus_object_vtable_format)      \
  X(sd_bus_open_user)                 \
  X(sd_bus_process)                   \
  X(sd_bus_reply_method_return)       \
  X(sd_bus_send)                      \
  X(sd_bus_set_address)               \
  X(sd_bus_set_bus_client)            \
  X(sd_bus_set_connected_signal)      \
  X(sd_bus_slot_unref)                \
  X(sd_bus_start)

// sd_bus_object_vtable_format is no function but the library's mark of the layout of an object
// table, which the first entry of every table points at: the header would take it from the
// linked library.
CARPET_LIBRARY(SystemdBus, "libsystemd.so.0", CARPET_SD_BUS_FUNCTIONS)

// The table, while the library is open: the bridge owns it and calls through it.
class SdBus : public SystemdBusFunctions {
 public:
  // Opens libsystemd and looks up everything; nullptr when any of that fails.
  static std::unique_ptr<SdBus> Open();
  SdBus(const SdBus&) = delete;
  SdBus& operator=(const SdBus&) = delete;

 private:
  SdBus() = default;
  std::unique_ptr<SystemdBusLibrary> library_;
};

}  // namespace platform::atspi
