// The back ends of one program, in the order the automatic choice tries them: Wayland first,
// since where a compositor runs it is the native system and X11 there a compatibility server.
// The build compiles this file once for each list of back ends, naming the ones the list has
// (CARPET_BACKEND_WAYLAND, CARPET_BACKEND_X11, CARPET_BACKEND_WIN32, CARPET_BACKEND_HEADLESS)
// and, with CARPET_BACKEND_WRAP, a function every display a back end opens is handed to first:
// that is how a test wraps a real back end.
#include "platform/backends.h"

namespace platform {

#if CARPET_BACKEND_WAYLAND
namespace wayland {
extern const Backend kBackend;
}
#endif
#if CARPET_BACKEND_X11
namespace x11 {
extern const Backend kBackend;
}
#endif
#if CARPET_BACKEND_WIN32
namespace win32 {
extern const Backend kBackend;
}
#endif
#if CARPET_BACKEND_HEADLESS
namespace headless {
extern const Backend kBackend;
}
#endif

#ifdef CARPET_BACKEND_WRAP
std::unique_ptr<Display> CARPET_BACKEND_WRAP(std::unique_ptr<Display> display);

namespace {

// A back end as it is, but for the wrapper around each display it opens.
template <const Backend& real>
const Backend kWrapped{real.name, real.present, [] { return CARPET_BACKEND_WRAP(real.open()); }};

}  // namespace

#define CARPET_ENTRY(backend) &kWrapped<backend>
#else
#define CARPET_ENTRY(backend) &backend
#endif

std::span<const Backend* const> BuiltInBackends() {
  static const Backend* const backends[] = {
#if CARPET_BACKEND_WAYLAND
    CARPET_ENTRY(wayland::kBackend),
#endif
#if CARPET_BACKEND_X11
    CARPET_ENTRY(x11::kBackend),
#endif
#if CARPET_BACKEND_WIN32
    CARPET_ENTRY(win32::kBackend),
#endif
#if CARPET_BACKEND_HEADLESS
    CARPET_ENTRY(headless::kBackend),
#endif
  };
  return backends;
}

}  // namespace platform
