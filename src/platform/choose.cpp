// Picks the back end at run time, as GLFW and SDL do: the one CARPET_BACKEND names, else the
// first whose system is running, falling back to the next when it cannot be opened.
#include <stdexcept>
#include <string>

#include "platform/backends.h"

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

// A value from the environment, fit for a message: printable ASCII as is, the rest as \xNN.
std::string Quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += ch;
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out + "\"";
}

}  // namespace

std::unique_ptr<Display> ChooseDisplay(std::span<const Backend* const> backends,
                                       std::string_view forced) {
  if (!forced.empty()) {
    for (const Backend* backend : backends) {
      if (backend->name == forced) return backend->open();
    }
    throw std::runtime_error("unknown back end " + Quoted(forced) +
                             " in CARPET_BACKEND: this program has " + Names(backends));
  }
  bool any_present = false;
  for (const Backend* backend : backends) {
    any_present = any_present || (backend->present && backend->present());
  }
  std::string errors;
  for (const Backend* backend : backends) {
    if (!backend->present || (any_present && !backend->present())) continue;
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
