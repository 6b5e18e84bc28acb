#include "sd_bus_library.h"

#include <stdexcept>

namespace platform::atspi {

std::unique_ptr<SdBus> SdBus::Open() {
  std::unique_ptr<SdBus> bus(new SdBus);
  try {
    bus->library_ = std::make_unique<SystemdBusLibrary>();
  } catch (const std::runtime_error&) {
    // No libsystemd, or one without a function the bridge calls: no accessibility.
    return nullptr;
  }
  static_cast<SystemdBusFunctions&>(*bus) = SystemdBusLibrary::calls();
  return bus;
}

}  // namespace platform::atspi
