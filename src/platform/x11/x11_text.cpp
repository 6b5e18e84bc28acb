// The font of captions and messages.
#include "x11_text.h"

#include <stdexcept>
#include <string>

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

TextTarget::~TextTarget() {
  if (draw_) XftDrawDestroy(draw_);
}

XftDraw* TextTarget::Xft() {
  if (!draw_) {
    ErrorTrap trap(connection_.display());
    draw_ =
        XftDrawCreate(connection_.display(), window_, connection_.visual(), connection_.colormap());
    trap.Check("XftDrawCreate", draw_ == nullptr);
  }
  return draw_;
}

UiFont::UiFont(Connection& connection, bool use_xft) : connection_(connection) {
  XDisplay* display = connection_.display();
  if (use_xft) xft_ = XftFontOpenName(display, connection_.screen(), kXftFont);
  if (xft_) {
    ascent_ = xft_->ascent;
    descent_ = xft_->descent;
    return;
  }
  core_ = XLoadQueryFont(display, kCoreFont);
  if (!core_) {
    throw std::runtime_error(std::string("cannot open the font \"") + kXftFont +
                             "\" nor the core font \"" + kCoreFont + "\"");
  }
  ascent_ = core_->ascent;
  descent_ = core_->descent;
}

UiFont::~UiFont() {
  if (xft_) XftFontClose(connection_.display(), xft_);
  if (core_) XFreeFont(connection_.display(), core_);
}

int UiFont::Width(std::string_view utf8) const {
  if (xft_) {
    XGlyphInfo extents{};
    XftTextExtentsUtf8(connection_.display(), xft_, Utf8(utf8), static_cast<int>(utf8.size()),
                       &extents);
    return extents.xOff;
  }
  return XTextWidth(core_, utf8.data(), static_cast<int>(utf8.size()));
}

void UiFont::Draw(TextTarget& target, int x, int y, std::string_view utf8, TColor color) const {
  if (xft_) {
    XftDrawStringUtf8(target.Xft(), &connection_.TextColor(color), xft_, x, y, Utf8(utf8),
                      static_cast<int>(utf8.size()));
    return;
  }
  XDisplay* display = connection_.display();
  GC gc = connection_.ui_gc();
  XSetForeground(display, gc, connection_.Pixel(color));
  XSetFont(display, gc, core_->fid);
  XDrawString(display, target.window(), gc, x, y, utf8.data(), static_cast<int>(utf8.size()));
}

}  // namespace platform::x11
