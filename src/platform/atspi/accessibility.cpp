#include "accessibility.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "bus_address.h"

namespace platform::atspi {

namespace {

// Where the module is: beside the program (the build tree), or where it is installed relative to
// the program's folder. The folder is the program's own, read from /proc: the loader's $ORIGIN
// would be that of whatever calls it, which is not the program where dlopen is wrapped (as the
// sanitizers do).
void* OpenModule() {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self);
  if (length <= 0 || length >= static_cast<ssize_t>(sizeof self)) return nullptr;
  const auto folder = std::string_view(self, static_cast<std::size_t>(length)).rfind('/');
  for (const char* relative : {"carpet-atspi.so", CARPET_ATSPI_INSTALLED}) {
    char path[PATH_MAX + 64];
    if (std::snprintf(path, sizeof path, "%.*s/%s", static_cast<int>(folder), self, relative) <
        static_cast<int>(sizeof path)) {
      if (void* module = dlopen(path, RTLD_LAZY | RTLD_LOCAL)) return module;
    }
  }
  return nullptr;
}

}  // namespace

void Accessibility::CloseModule::operator()(void* module) const {
  dlclose(module);
}

Accessibility::~Accessibility() {
  bridge_.reset();
}

void Accessibility::Start(const Bridge::AddressHint& hint) {
  if (started_) return;
  started_ = true;
  if (Environment("NO_AT_BRIDGE") == "1") return;
  // Without a bus in sight there is nothing to load: the bus that the window system names is
  // asked for only then.
  if (Environment("AT_SPI_BUS_ADDRESS").empty() && !SessionBusLikely() &&
      !(hint && OnlyLocalSockets(hint()))) {
    return;
  }
  module_.reset(OpenModule());
  if (!module_) return;
  const auto open = reinterpret_cast<OpenBridge>(dlsym(module_.get(), kOpenBridge));
  bridge_.reset(open ? open(hint) : nullptr);
  if (!bridge_) {
    module_.reset();
    return;
  }
  for (AccessibleWindow* window : shown_) bridge_->WindowShown(*window);
}

void Accessibility::WindowShown(AccessibleWindow& window) {
  shown_.push_back(&window);
  if (bridge_) bridge_->WindowShown(window);
}

void Accessibility::WindowHidden(AccessibleWindow& window) {
  std::erase(shown_, &window);
  if (bridge_) bridge_->WindowHidden(window);
}

}  // namespace platform::atspi
