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

#include "platform/loader/library_table.h"

namespace platform::x11 {

// The functions the back end calls, by library. (XDestroyImage and XPutPixel are macros of
// Xutil.h over the image's own functions; XUniqueContext one over XrmUniqueQuark.)
// clang-format off
#define CARPET_XLIB_FUNCTIONS(F) \
  F(XAllocColor)                 \
  F(XChangeProperty)             \
  F(XCheckTypedEvent)            \
  F(XClearArea)                  \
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
  F(XGetWMNormalHints)           \
  F(XGetWindowProperty)          \
  F(XInternAtoms)                \
  F(XLoadQueryFont)              \
  F(XLookupKeysym)               \
  F(XkbKeycodeToKeysym)          \
  F(XMapRaised)                  \
  F(XMapWindow)                  \
  F(XMatchVisualInfo)            \
  F(XMoveResizeWindow)           \
  F(XMoveWindow)                 \
  F(XNextEvent)                  \
  F(XOpenDisplay)                \
  F(XPending)                    \
  F(XPutImage)                   \
  F(XRefreshKeyboardMapping)     \
  F(XResizeWindow)               \
  F(XResourceManagerString)      \
  F(XSaveContext)                \
  F(XSelectInput)                \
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
// A function new to the back end needs two lines, an entry in its library's list and a redirect at
// the end of this header. With the entry alone the code still compiles, but the call names the
// real function, which then has to be found at link time. With the redirect alone the call asks
// the table for a member it does not have.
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
// The three work together when a window is placed: XRRQueryExtension is asked first,
// XRRGetMonitors goes out under an ErrorTrap because a server with an older RandR refuses it, and
// its array goes back through XRRFreeMonitors.
#define CARPET_XRANDR_FUNCTIONS(F) \
  F(XRRFreeMonitors)               \
  F(XRRGetMonitors)                \
  F(XRRQueryExtension)
// clang-format on

CARPET_LIBRARY(Xlib, "libX11.so.6", CARPET_XLIB_FUNCTIONS)
CARPET_LIBRARY(Xft, "libXft.so.2", CARPET_XFT_FUNCTIONS)
CARPET_LIBRARY(Xrandr, "libXrandr.so.2", CARPET_XRANDR_FUNCTIONS)

// The three, open while any of these lives; made in this order and closed in the reverse.
struct XLibraries {
  // Xlib stays open longest because the other two libraries call into it. When the constructor of
  // a later member throws, the language destroys the members already made, so a failed attempt
  // leaves no library of this struct open.
  XlibLibrary xlib;
  XftLibrary xft;
  XrandrLibrary xrandr;
};

}  // namespace platform::x11

// The name is spelled from the global namespace, so the macro works in any scope. XFree(data)
// becomes CARPET_XLIB_CALL(XFree)(data) and then
// (::platform::x11::XlibLibrary::calls().XFree)(data); the inner XFree stays as it is, since a
// macro is not expanded again inside its own expansion. No object appears at the call, so the
// caller must know that the libraries are open.
#define CARPET_XLIB_CALL(name) (::platform::x11::XlibLibrary::calls().name)
#define CARPET_XFT_CALL(name) (::platform::x11::XftLibrary::calls().name)
#define CARPET_XRANDR_CALL(name) (::platform::x11::XrandrLibrary::calls().name)
// The redirects stand below the X headers, whose declarations they would otherwise rewrite, and
// below the CARPET_LIBRARY lines, so that the lists hand over plain names. An X header that
// declares a listed function therefore belongs among the includes at the top. They take no
// arguments, so they replace the bare word too: a function pointer taken by name comes from the
// table, and a member or variable of the same name would be rewritten as well.
#define XAllocColor CARPET_XLIB_CALL(XAllocColor)
#define XChangeProperty CARPET_XLIB_CALL(XChangeProperty)
#define XCheckTypedEvent CARPET_XLIB_CALL(XCheckTypedEvent)
#define XClearArea CARPET_XLIB_CALL(XClearArea)
// Closing a display runs hooks that Xft and RandR have registered with Xlib, code that lies in
// those libraries. This is why the connection must be closed while all three are still open.
#define XCloseDisplay CARPET_XLIB_CALL(XCloseDisplay)
#define XCreateColormap CARPET_XLIB_CALL(XCreateColormap)
#define XCreateGC CARPET_XLIB_CALL(XCreateGC)
// The image carries pointers to its own functions in libX11, which XPutPixel and XDestroyImage
// call without this table. An image must therefore be destroyed before the libraries close.
#define XCreateImage CARPET_XLIB_CALL(XCreateImage)
#define XCreatePixmap CARPET_XLIB_CALL(XCreatePixmap)
#define XCreateWindow CARPET_XLIB_CALL(XCreateWindow)
#define XDeleteContext CARPET_XLIB_CALL(XDeleteContext)
#define XDestroyWindow CARPET_XLIB_CALL(XDestroyWindow)
#define XDisplayName CARPET_XLIB_CALL(XDisplayName)
#define XDrawString CARPET_XLIB_CALL(XDrawString)
#define XFillRectangle CARPET_XLIB_CALL(XFillRectangle)
#define XFillRectangles CARPET_XLIB_CALL(XFillRectangles)
#define XFindContext CARPET_XLIB_CALL(XFindContext)
#define XFlush CARPET_XLIB_CALL(XFlush)
#define XFree CARPET_XLIB_CALL(XFree)
#define XFreeColormap CARPET_XLIB_CALL(XFreeColormap)
#define XFreeColors CARPET_XLIB_CALL(XFreeColors)
#define XFreeFont CARPET_XLIB_CALL(XFreeFont)
#define XFreeGC CARPET_XLIB_CALL(XFreeGC)
#define XFreePixmap CARPET_XLIB_CALL(XFreePixmap)
// The two error text calls look the words up on the client side and send no request, so they may
// be used inside an error handler, where requests are forbidden.
#define XGetErrorDatabaseText CARPET_XLIB_CALL(XGetErrorDatabaseText)
#define XGetErrorText CARPET_XLIB_CALL(XGetErrorText)
#define XGetGeometry CARPET_XLIB_CALL(XGetGeometry)
#define XGetWMNormalHints CARPET_XLIB_CALL(XGetWMNormalHints)
#define XGetWindowProperty CARPET_XLIB_CALL(XGetWindowProperty)
#define XInternAtoms CARPET_XLIB_CALL(XInternAtoms)
#define XLoadQueryFont CARPET_XLIB_CALL(XLoadQueryFont)
#define XLookupKeysym CARPET_XLIB_CALL(XLookupKeysym)
// In spite of the prefix, the Xkb functions are part of libX11 and go through its table, as do the
// Xrm functions below.
#define XkbKeycodeToKeysym CARPET_XLIB_CALL(XkbKeycodeToKeysym)
#define XMapRaised CARPET_XLIB_CALL(XMapRaised)
#define XMapWindow CARPET_XLIB_CALL(XMapWindow)
#define XMatchVisualInfo CARPET_XLIB_CALL(XMatchVisualInfo)
#define XMoveResizeWindow CARPET_XLIB_CALL(XMoveResizeWindow)
#define XMoveWindow CARPET_XLIB_CALL(XMoveWindow)
#define XNextEvent CARPET_XLIB_CALL(XNextEvent)
#define XOpenDisplay CARPET_XLIB_CALL(XOpenDisplay)
#define XPending CARPET_XLIB_CALL(XPending)
#define XPutImage CARPET_XLIB_CALL(XPutImage)
#define XRefreshKeyboardMapping CARPET_XLIB_CALL(XRefreshKeyboardMapping)
#define XResizeWindow CARPET_XLIB_CALL(XResizeWindow)
#define XResourceManagerString CARPET_XLIB_CALL(XResourceManagerString)
#define XSaveContext CARPET_XLIB_CALL(XSaveContext)
#define XSelectInput CARPET_XLIB_CALL(XSelectInput)
#define XSendEvent CARPET_XLIB_CALL(XSendEvent)
#define XSetClassHint CARPET_XLIB_CALL(XSetClassHint)
// The handler is one for the whole process, not one per display, so setting another replaces the
// one that feeds the traps.
#define XSetErrorHandler CARPET_XLIB_CALL(XSetErrorHandler)
#define XSetFont CARPET_XLIB_CALL(XSetFont)
#define XSetForeground CARPET_XLIB_CALL(XSetForeground)
#define XSetIOErrorHandler CARPET_XLIB_CALL(XSetIOErrorHandler)
#define XSetInputFocus CARPET_XLIB_CALL(XSetInputFocus)
#define XSetSelectionOwner CARPET_XLIB_CALL(XSetSelectionOwner)
#define XSetTransientForHint CARPET_XLIB_CALL(XSetTransientForHint)
#define XSetWMHints CARPET_XLIB_CALL(XSetWMHints)
#define XSetWMNormalHints CARPET_XLIB_CALL(XSetWMNormalHints)
// A sync returns once the server has handled everything sent before it, so the errors of those
// requests have arrived by then. It costs a round trip, which ErrorTrap::Answered can spare.
#define XSync CARPET_XLIB_CALL(XSync)
#define XTextWidth CARPET_XLIB_CALL(XTextWidth)
#define XTranslateCoordinates CARPET_XLIB_CALL(XTranslateCoordinates)
#define XkbSetDetectableAutoRepeat CARPET_XLIB_CALL(XkbSetDetectableAutoRepeat)
#define XrmDestroyDatabase CARPET_XLIB_CALL(XrmDestroyDatabase)
#define XrmGetResource CARPET_XLIB_CALL(XrmGetResource)
#define XrmGetStringDatabase CARPET_XLIB_CALL(XrmGetStringDatabase)
#define XrmInitialize CARPET_XLIB_CALL(XrmInitialize)
// Callers reach this one through XUniqueContext. That macro is expanded where it is used, after
// this line, so it is redirected too although Xutil.h was read earlier.
#define XrmUniqueQuark CARPET_XLIB_CALL(XrmUniqueQuark)
#define XftColorAllocValue CARPET_XFT_CALL(XftColorAllocValue)
#define XftColorFree CARPET_XFT_CALL(XftColorFree)
#define XftDefaultHasRender CARPET_XFT_CALL(XftDefaultHasRender)
#define XftDefaultSet CARPET_XFT_CALL(XftDefaultSet)
#define XftDefaultSubstitute CARPET_XFT_CALL(XftDefaultSubstitute)
#define XftDrawCreate CARPET_XFT_CALL(XftDrawCreate)
#define XftDrawDestroy CARPET_XFT_CALL(XftDrawDestroy)
#define XftDrawStringUtf8 CARPET_XFT_CALL(XftDrawStringUtf8)
#define XftFontClose CARPET_XFT_CALL(XftFontClose)
#define XftFontOpenName CARPET_XFT_CALL(XftFontOpenName)
#define XftFontOpenPattern CARPET_XFT_CALL(XftFontOpenPattern)
#define XftInit CARPET_XFT_CALL(XftInit)
#define XftTextExtentsUtf8 CARPET_XFT_CALL(XftTextExtentsUtf8)
#define XRRFreeMonitors CARPET_XRANDR_CALL(XRRFreeMonitors)
#define XRRGetMonitors CARPET_XRANDR_CALL(XRRGetMonitors)
#define XRRQueryExtension CARPET_XRANDR_CALL(XRRQueryExtension)
