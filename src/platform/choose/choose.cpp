// Picks the back end at run time, as GLFW and SDL do: the one CARPET_BACKEND names, else the
// first whose system is running, falling back to the next when it cannot be opened.
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/backends.h"
#include "text/escape.h"

namespace platform {

namespace {

std::string Names(std::span<const Backend* const> backends) {
  std::string names;
  for (const Backend* backend : backends) {
    if (!names.empty()) names += ", ";
    names += backend->name;
  }
  return names;
}

}  // namespace

std::unique_ptr<Display> ChooseDisplay(std::span<const Backend* const> backends,
                                       std::string_view forced) {
  if (!forced.empty()) {
    for (const Backend* backend : backends) {
      if (backend->name == forced) return backend->open();
    }
    throw std::runtime_error("unknown back end " + text::Quoted(forced) +
                             " in CARPET_BACKEND: this program has " + Names(backends));
  }
  // The back ends whose system is running, or when none is, every automatic one, each for its
  // own message.
  std::vector<const Backend*> present, automatic;
  for (const Backend* backend : backends) {
    if (!backend->present) continue;
    automatic.push_back(backend);
    if (backend->present()) present.push_back(backend);
  }
  std::string errors;
  for (const Backend* backend : present.empty() ? automatic : present) {
    try {
      return backend->open();
    } catch (const std::runtime_error& error) {
      if (!errors.empty()) errors += "; ";
      errors += error.what();
    }
  }
  if (errors.empty()) throw std::runtime_error("this program has no back end to open a window");
  throw std::runtime_error(errors);
}

}  // namespace platform
