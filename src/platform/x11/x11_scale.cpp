// The scale of our windows, from the environment or the screen's resources.
#include "x11_scale.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "text/escape.h"

namespace platform::x11 {

std::optional<int> ScaleFromEnvironment() {
  const char* value = std::getenv("CARPET_SCALE");
  if (value == nullptr || *value == '\0') return std::nullopt;
  const std::string_view text = value;
  // Digits only: no sign, no spaces, no fraction; short enough that it cannot overflow.
  int scale = 0;
  const bool digits = text.size() <= 2 && text.find_first_not_of("0123456789") == text.npos;
  if (digits) {
    for (const char c : text) scale = scale * 10 + (c - '0');
  }
  if (!digits || scale < 1 || scale > kMaxScale) {
    static_assert(kMaxScale == 8, "the message names the largest scale");
    throw std::runtime_error("CARPET_SCALE " + text::Quoted(text) +
                             " is not a whole number from 1 to 8");
  }
  return scale;
}

int ScaleFromResources(XDisplay* display) {
  // The RESOURCE_MANAGER property as Xlib read it when the display was opened: no round trip.
  const char* resources = XResourceManagerString(display);
  if (resources == nullptr) return 1;
  XrmInitialize();
  const XrmDatabase database = XrmGetStringDatabase(resources);
  if (database == nullptr) return 1;
  char* type = nullptr;
  XrmValue value{};
  double dpi = 0;
  if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
    char* end = nullptr;
    dpi = std::strtod(value.addr, &end);
    if (end == value.addr) dpi = 0;
  }
  XrmDestroyDatabase(database);
  if (!(dpi > 0)) return 1;  // also NaN
  // Halves round up, as dpi is positive.
  return std::clamp(static_cast<int>(std::min(dpi, 96.0 * kMaxScale) / 96.0 + 0.5), 1, kMaxScale);
}

}  // namespace platform::x11
