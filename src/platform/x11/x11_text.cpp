// The font of captions and messages.
#include "x11_internal.h"

namespace platform::x11 {

namespace {

// Sized in pixels rather than points, so a caption fits its 25-pixel button whatever DPI the
// server reports.
constexpr char kXftFont[] = "sans-serif:pixelsize=12";
constexpr char kCoreFont[] = "fixed";

const FcChar8* Utf8(std::string_view text) {
  return reinterpret_cast<const FcChar8*>(text.data());
}

}  // namespace

UiFont::UiFont(XDisplay* display, int screen) : display_(display), screen_(screen) {
  xft_ = XftFontOpenName(display_, screen_, kXftFont);
  if (xft_) {
    ascent_ = xft_->ascent;
    descent_ = xft_->descent;
    return;
  }
  core_ = XLoadQueryFont(display_, kCoreFont);
  if (core_) {
    ascent_ = core_->ascent;
    descent_ = core_->descent;
  }
}

UiFont::~UiFont() {
  if (xft_) XftFontClose(display_, xft_);
  if (core_) XFreeFont(display_, core_);
}

int UiFont::Width(std::string_view utf8) const {
  if (xft_) {
    XGlyphInfo extents{};
    XftTextExtentsUtf8(display_, xft_, Utf8(utf8), static_cast<int>(utf8.size()), &extents);
    return extents.xOff;
  }
  if (core_) return XTextWidth(core_, utf8.data(), static_cast<int>(utf8.size()));
  return 0;
}

void UiFont::Draw(Drawable drawable, GC gc, int x, int y, std::string_view utf8,
                  TColor color) const {
  if (xft_) {
    XftDraw* draw = XftDrawCreate(display_, drawable, DefaultVisual(display_, screen_),
                                  DefaultColormap(display_, screen_));
    if (!draw) return;
    const XRenderColor value{static_cast<unsigned short>(Red(color) * 257),
                             static_cast<unsigned short>(Green(color) * 257),
                             static_cast<unsigned short>(Blue(color) * 257), 0xFFFF};
    XftColor xft_color;
    if (XftColorAllocValue(display_, DefaultVisual(display_, screen_),
                           DefaultColormap(display_, screen_), &value, &xft_color)) {
      XftDrawStringUtf8(draw, &xft_color, xft_, x, y, Utf8(utf8), static_cast<int>(utf8.size()));
      XftColorFree(display_, DefaultVisual(display_, screen_), DefaultColormap(display_, screen_),
                   &xft_color);
    }
    XftDrawDestroy(draw);
  } else if (core_) {
    XSetFont(display_, gc, core_->fid);
    XDrawString(display_, drawable, gc, x, y, utf8.data(), static_cast<int>(utf8.size()));
  }
}

}  // namespace platform::x11
