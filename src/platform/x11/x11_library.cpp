/*
 * Publishes the X functions once all three libraries are bound, and empties the table with the
 * last XLibraries.
 */
#include "x11_library.h"

namespace platform::x11 {

XLibraries::XLibraries() : xlib_("libX11.so.6"), xft_("libXft.so.2"), xrandr_("libXrandr.so.2") {
  XFunctions calls;
  calls.Bind(xlib_, xft_, xrandr_);
  calls_ = calls;
  ++open_;
}

XLibraries::~XLibraries() {
  if (--open_ == 0) calls_ = {};
}

}  // namespace platform::x11
