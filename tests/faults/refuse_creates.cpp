// Preloaded into the program by the fault tests: makes the X server refuse chosen create requests,
// for real, by passing on arguments the server rejects. CARPET_REFUSE_WINDOWS and
// CARPET_REFUSE_GCS list the calls to spoil, counted from 1 ("2,4").
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool Listed(const char* variable, int call) {
  const char* list = std::getenv(variable);
  if (list == nullptr) return false;
  const std::string want = std::to_string(call);
  std::string text = std::string(",") + list + ",";
  return text.find("," + want + ",") != std::string::npos;
}

// The real function. The program opens libX11 itself, with its symbols kept local, so it is found
// by its handle, not as the next in the global scope; by the time a create call comes, it is open.
template <class F>
F Next(const char* name) {
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  return reinterpret_cast<F>(xlib ? dlsym(xlib, name) : nullptr);
}

}  // namespace

extern "C" {

// A window of width zero: the server answers BadValue.
Window XCreateWindow(Display* display, Window parent, int x, int y, unsigned width, unsigned height,
                     unsigned border, int depth, unsigned klass, Visual* visual, unsigned long mask,
                     XSetWindowAttributes* attributes) {
  static int calls = 0;
  static const auto next = Next<decltype(&XCreateWindow)>("XCreateWindow");
  if (Listed("CARPET_REFUSE_WINDOWS", ++calls)) width = 0;
  return next(display, parent, x, y, width, height, border, depth, klass, visual, mask, attributes);
}

// A GC on no drawable: the server answers BadDrawable.
GC XCreateGC(Display* display, Drawable drawable, unsigned long mask, XGCValues* values) {
  static int calls = 0;
  static const auto next = Next<decltype(&XCreateGC)>("XCreateGC");
  if (Listed("CARPET_REFUSE_GCS", ++calls)) drawable = None;
  return next(display, drawable, mask, values);
}

}  // extern "C"
