// The X libraries of the back end: Xlib, Xft and RandR, opened when the back end is tried and
// closed after its connection. Every file of the back end includes the X headers through this
// one, whose macros then send each call of a function listed here through the table of the
// libraries that are open, as if the program were linked with them.
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <memory>

#include "platform/loader/shared_library.h"

namespace platform::x11 {

// The functions the back end calls, by library. (XDestroyImage and XPutPixel are macros of
// Xutil.h over the image's own functions; XUniqueContext one over XrmUniqueQuark.)
// clang-format off
#define CARPET_XLIB_FUNCTIONS(F) \
  F(XAllocColor)                 \
  F(XChangeProperty)             \
  F(XCheckTypedEvent)            \
  F(XCloseDisplay)               \
  F(XCreateColormap)             \
  F(XCreateGC)                   \
  F(XCreateImage)                \
  F(XCreatePixmap)               \
  F(XCreateWindow)               \
  F(XDeleteContext)              \
  F(XDestroyWindow)              \
  F(XDisplayName)                \
  F(XDrawString)                 \
  F(XFillRectangle)              \
  F(XFillRectangles)             \
  F(XFindContext)                \
  F(XFlush)                      \
  F(XFree)                       \
  F(XFreeColormap)               \
  F(XFreeColors)                 \
  F(XFreeFont)                   \
  F(XFreeGC)                     \
  F(XFreePixmap)                 \
  F(XGetErrorDatabaseText)       \
  F(XGetErrorText)               \
  F(XGetGeometry)                \
  F(XGetWindowProperty)          \
  F(XInternAtoms)                \
  F(XLoadQueryFont)              \
  F(XLookupKeysym)               \
  F(XMapRaised)                  \
  F(XMapWindow)                  \
  F(XMatchVisualInfo)            \
  F(XMoveWindow)                 \
  F(XNextEvent)                  \
  F(XOpenDisplay)                \
  F(XPending)                    \
  F(XPutImage)                   \
  F(XRefreshKeyboardMapping)     \
  F(XResourceManagerString)      \
  F(XSaveContext)                \
  F(XSendEvent)                  \
  F(XSetClassHint)               \
  F(XSetErrorHandler)            \
  F(XSetFont)                    \
  F(XSetForeground)              \
  F(XSetIOErrorHandler)          \
  F(XSetInputFocus)              \
  F(XSetSelectionOwner)          \
  F(XSetTransientForHint)        \
  F(XSetWMHints)                 \
  F(XSetWMNormalHints)           \
  F(XSync)                       \
  F(XTextWidth)                  \
  F(XTranslateCoordinates)       \
  F(XkbSetDetectableAutoRepeat)  \
  F(XrmDestroyDatabase)          \
  F(XrmGetResource)              \
  F(XrmGetStringDatabase)        \
  F(XrmInitialize)               \
  F(XrmUniqueQuark)
#define CARPET_XFT_FUNCTIONS(F) \
  F(XftColorAllocValue)         \
  F(XftColorFree)               \
  F(XftDefaultHasRender)        \
  F(XftDefaultSet)              \
  F(XftDefaultSubstitute)       \
  F(XftDrawCreate)              \
  F(XftDrawDestroy)             \
  F(XftDrawStringUtf8)          \
  F(XftFontClose)               \
  F(XftFontOpenName)            \
  F(XftFontOpenPattern)         \
  F(XftInit)                    \
  F(XftTextExtentsUtf8)
#define CARPET_XRANDR_FUNCTIONS(F) \
  F(XRRFreeMonitors)               \
  F(XRRGetMonitors)                \
  F(XRRQueryExtension)
// clang-format on

// One pointer per function, of the type its header declares.
struct XFunctions {
#define CARPET_X_POINTER(name) decltype(&::name) name = nullptr;
  CARPET_XLIB_FUNCTIONS(CARPET_X_POINTER)
  CARPET_XFT_FUNCTIONS(CARPET_X_POINTER)
  CARPET_XRANDR_FUNCTIONS(CARPET_X_POINTER)
#undef CARPET_X_POINTER

  // Finds every function in its library. Defined here, before the names below become macros.
  void Bind(const loader::SharedLibrary& xlib, const loader::SharedLibrary& xft,
            const loader::SharedLibrary& xrandr) {
#define CARPET_XLIB_BIND(name) xlib.Bind(name, #name);
#define CARPET_XFT_BIND(name) xft.Bind(name, #name);
#define CARPET_XRANDR_BIND(name) xrandr.Bind(name, #name);
    CARPET_XLIB_FUNCTIONS(CARPET_XLIB_BIND)
    CARPET_XFT_FUNCTIONS(CARPET_XFT_BIND)
    CARPET_XRANDR_FUNCTIONS(CARPET_XRANDR_BIND)
#undef CARPET_XLIB_BIND
#undef CARPET_XFT_BIND
#undef CARPET_XRANDR_BIND
  }
};

// The libraries, open while any of these lives.
class XLibraries {
 public:
  // Throws std::runtime_error naming the library or function the dynamic loader did not find.
  XLibraries();
  ~XLibraries();
  XLibraries(const XLibraries&) = delete;
  XLibraries& operator=(const XLibraries&) = delete;

  // The table the calls of the back end go through; empty while no libraries are open. It is
  // the one piece of state of the back end that is not reached through its connection, as the
  // calls name no connection.
  static const XFunctions& calls() { return calls_; }

 private:
  loader::SharedLibrary xlib_, xft_, xrandr_;
  static inline XFunctions calls_{};
  static inline int open_ = 0;
};

}  // namespace platform::x11

#define CARPET_X_CALL(name) (::platform::x11::XLibraries::calls().name)
#define XAllocColor CARPET_X_CALL(XAllocColor)
#define XChangeProperty CARPET_X_CALL(XChangeProperty)
#define XCheckTypedEvent CARPET_X_CALL(XCheckTypedEvent)
#define XCloseDisplay CARPET_X_CALL(XCloseDisplay)
#define XCreateColormap CARPET_X_CALL(XCreateColormap)
#define XCreateGC CARPET_X_CALL(XCreateGC)
#define XCreateImage CARPET_X_CALL(XCreateImage)
#define XCreatePixmap CARPET_X_CALL(XCreatePixmap)
#define XCreateWindow CARPET_X_CALL(XCreateWindow)
#define XDeleteContext CARPET_X_CALL(XDeleteContext)
#define XDestroyWindow CARPET_X_CALL(XDestroyWindow)
#define XDisplayName CARPET_X_CALL(XDisplayName)
#define XDrawString CARPET_X_CALL(XDrawString)
#define XFillRectangle CARPET_X_CALL(XFillRectangle)
#define XFillRectangles CARPET_X_CALL(XFillRectangles)
#define XFindContext CARPET_X_CALL(XFindContext)
#define XFlush CARPET_X_CALL(XFlush)
#define XFree CARPET_X_CALL(XFree)
#define XFreeColormap CARPET_X_CALL(XFreeColormap)
#define XFreeColors CARPET_X_CALL(XFreeColors)
#define XFreeFont CARPET_X_CALL(XFreeFont)
#define XFreeGC CARPET_X_CALL(XFreeGC)
#define XFreePixmap CARPET_X_CALL(XFreePixmap)
#define XGetErrorDatabaseText CARPET_X_CALL(XGetErrorDatabaseText)
#define XGetErrorText CARPET_X_CALL(XGetErrorText)
#define XGetGeometry CARPET_X_CALL(XGetGeometry)
#define XGetWindowProperty CARPET_X_CALL(XGetWindowProperty)
#define XInternAtoms CARPET_X_CALL(XInternAtoms)
#define XLoadQueryFont CARPET_X_CALL(XLoadQueryFont)
#define XLookupKeysym CARPET_X_CALL(XLookupKeysym)
#define XMapRaised CARPET_X_CALL(XMapRaised)
#define XMapWindow CARPET_X_CALL(XMapWindow)
#define XMatchVisualInfo CARPET_X_CALL(XMatchVisualInfo)
#define XMoveWindow CARPET_X_CALL(XMoveWindow)
#define XNextEvent CARPET_X_CALL(XNextEvent)
#define XOpenDisplay CARPET_X_CALL(XOpenDisplay)
#define XPending CARPET_X_CALL(XPending)
#define XPutImage CARPET_X_CALL(XPutImage)
#define XRefreshKeyboardMapping CARPET_X_CALL(XRefreshKeyboardMapping)
#define XResourceManagerString CARPET_X_CALL(XResourceManagerString)
#define XSaveContext CARPET_X_CALL(XSaveContext)
#define XSendEvent CARPET_X_CALL(XSendEvent)
#define XSetClassHint CARPET_X_CALL(XSetClassHint)
#define XSetErrorHandler CARPET_X_CALL(XSetErrorHandler)
#define XSetFont CARPET_X_CALL(XSetFont)
#define XSetForeground CARPET_X_CALL(XSetForeground)
#define XSetIOErrorHandler CARPET_X_CALL(XSetIOErrorHandler)
#define XSetInputFocus CARPET_X_CALL(XSetInputFocus)
#define XSetSelectionOwner CARPET_X_CALL(XSetSelectionOwner)
#define XSetTransientForHint CARPET_X_CALL(XSetTransientForHint)
#define XSetWMHints CARPET_X_CALL(XSetWMHints)
#define XSetWMNormalHints CARPET_X_CALL(XSetWMNormalHints)
#define XSync CARPET_X_CALL(XSync)
#define XTextWidth CARPET_X_CALL(XTextWidth)
#define XTranslateCoordinates CARPET_X_CALL(XTranslateCoordinates)
#define XkbSetDetectableAutoRepeat CARPET_X_CALL(XkbSetDetectableAutoRepeat)
#define XrmDestroyDatabase CARPET_X_CALL(XrmDestroyDatabase)
#define XrmGetResource CARPET_X_CALL(XrmGetResource)
#define XrmGetStringDatabase CARPET_X_CALL(XrmGetStringDatabase)
#define XrmInitialize CARPET_X_CALL(XrmInitialize)
#define XrmUniqueQuark CARPET_X_CALL(XrmUniqueQuark)
#define XftColorAllocValue CARPET_X_CALL(XftColorAllocValue)
#define XftColorFree CARPET_X_CALL(XftColorFree)
#define XftDefaultHasRender CARPET_X_CALL(XftDefaultHasRender)
#define XftDefaultSet CARPET_X_CALL(XftDefaultSet)
#define XftDefaultSubstitute CARPET_X_CALL(XftDefaultSubstitute)
#define XftDrawCreate CARPET_X_CALL(XftDrawCreate)
#define XftDrawDestroy CARPET_X_CALL(XftDrawDestroy)
#define XftDrawStringUtf8 CARPET_X_CALL(XftDrawStringUtf8)
#define XftFontClose CARPET_X_CALL(XftFontClose)
#define XftFontOpenName CARPET_X_CALL(XftFontOpenName)
#define XftFontOpenPattern CARPET_X_CALL(XftFontOpenPattern)
#define XftInit CARPET_X_CALL(XftInit)
#define XftTextExtentsUtf8 CARPET_X_CALL(XftTextExtentsUtf8)
#define XRRFreeMonitors CARPET_X_CALL(XRRFreeMonitors)
#define XRRGetMonitors CARPET_X_CALL(XRRGetMonitors)
#define XRRQueryExtension CARPET_X_CALL(XRRQueryExtension)
