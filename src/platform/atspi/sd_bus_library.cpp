#include "sd_bus_library.h"

#include <dlfcn.h>

namespace platform::atspi {

std::unique_ptr<SdBus> SdBus::Open() {
  // Kept mapped after the last handle is closed: the library keeps pools and thread-local
  // state of its own, which must not vanish under it.
  void* handle = dlopen("libsystemd.so.0", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) return nullptr;
  std::unique_ptr<SdBus> library(new SdBus);
  library->handle_ = handle;
  bool complete = true;
#define CARPET_SD_BUS_LOOKUP(name)                                           \
  library->name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
  complete = complete && library->name != nullptr;
  CARPET_SD_BUS_FUNCTIONS(CARPET_SD_BUS_LOOKUP)
#undef CARPET_SD_BUS_LOOKUP
  library->vtable_format =
      static_cast<const unsigned*>(dlsym(handle, "sd_bus_object_vtable_format"));
  if (!complete || !library->vtable_format) return nullptr;
  return library;
}

SdBus::~SdBus() {
  if (handle_) dlclose(handle_);
}

}  // namespace platform::atspi
