// The font of captions and messages.
#include "x11_text.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/widgets/look.h"
#include "text/utf8.h"

namespace platform::x11 {

namespace {

// When no Xft font opens; it does not scale.
constexpr char kCoreFont[] = "fixed";

// The view need not end in a zero byte, so callers pass its size along with this pointer.
const FcChar8* Utf8(std::string_view text) {
  return reinterpret_cast<const FcChar8*>(text.data());
}

// Text goes to Xft and Xlib in pieces of at most this many bytes, cut between characters: the
// advance of one then fits the 16 bits Xft measures it in (a glyph at the largest scale is well
// under 128 pixels wide), and each request to draw one is small.
constexpr std::size_t kPieceBytes = 256;

// Calls f with each piece of text, and stops when f returns false.
template <class F>
void ForEachPiece(std::string_view text, F f) {
  while (!text.empty()) {
    std::string_view piece = text::Prefix(text, kPieceBytes);
    if (piece.empty()) piece = text.substr(0, 1);
    text.remove_prefix(piece.size());
    if (!f(piece)) return;
  }
}

// The Xft font's name at scale: the pixel size times the scale, in hundredths where it is no whole
// number (18 at 1.5, 12.1 at 121/120).
std::string XftName(TScale scale) {
  std::string name = std::string(look::kFontPattern) + ":pixelsize=";
  const std::int64_t hundredths = FontPixelHundredths(scale);
  char size[32];
  char* end = std::to_chars(size, size + sizeof size, hundredths / 100).ptr;
  if (hundredths % 100 != 0) {
    *end++ = '.';
    *end++ = static_cast<char>('0' + hundredths % 100 / 10);
    if (hundredths % 10 != 0) *end++ = static_cast<char>('0' + hundredths % 10);
  }
  return name.append(size, end);
}

}  // namespace

std::int64_t FontPixelHundredths(TScale scale) {
  return (std::int64_t{look::kFontPixelSize} * scale.N120() * 100 + TScale::kDenominator / 2) /
         TScale::kDenominator;
}

std::string Latin1(std::string_view utf8) {
  std::string latin1;
  while (!utf8.empty()) {
    // PopCodePoint takes what it reads off the front of the view, which is what ends the loop. The
    // bytes C3 A9 (U+00E9) give the single byte E9, while U+20AC is past 0xFF and gives '?'.
    const std::optional<char32_t> c = text::PopCodePoint(utf8);
    latin1 += c && *c < 0x100 ? static_cast<char>(*c) : '?';
  }
  return latin1;
}

TextTarget::~TextTarget() {
  if (draw_) XftDrawDestroy(draw_);
}

XftDraw* TextTarget::Xft() {
  if (!draw_) {
    ErrorTrap trap(display_);
    // When this returns null, Check throws and draw_ stays null, so the next draw tries again.
    draw_ = XftDrawCreate(display_, window_, visual_, colormap_);
    trap.Check("XftDrawCreate", draw_ == nullptr);
  }
  return draw_;
}

void UiFont::Warm(XDisplay* display) {
  XftDefaultHasRender(display);
}

UiFont::UiFont(XDisplay* display, int screen, Visual* visual, Colormap colormap, bool use_xft,
               TScale scale, fontconfig::Pattern prepared)
    : display_(display), visual_(visual), colormap_(colormap) {
  const std::string xft_name = XftName(scale);
  // What XftFontOpenName does after the parse and the rules: Xft's defaults for the display,
  // the match, the font. The same steps in the same order give the same font.
  if (use_xft && prepared && XftInit(nullptr)) {
    XftDefaultSubstitute(display_, screen, prepared.get());
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, prepared.get(), &result)) {
      xft_ = XftFontOpenPattern(display_, match);
      if (!xft_) FcPatternDestroy(match);
    }
  }
  if (use_xft && !xft_) xft_ = XftFontOpenName(display_, screen, xft_name.c_str());
  if (xft_) {
    ascent_ = xft_->ascent;
    descent_ = xft_->descent;
    return;
  }
  core_ = XLoadQueryFont(display_, kCoreFont);
  if (!core_) {
    throw std::runtime_error("cannot open the font \"" + xft_name + "\" nor the core font \"" +
                             kCoreFont + "\"");
  }
  ascent_ = core_->ascent;
  descent_ = core_->descent;
}

UiFont::~UiFont() {
  // Freeing colours needs the display, so a UiFont has to go before its connection is closed.
  for (auto& [color, xft_color] : colors_) XftColorFree(display_, visual_, colormap_, &xft_color);
  if (xft_) XftFontClose(display_, xft_);
  if (core_) XFreeFont(display_, core_);
}

int UiFont::Width(std::string_view utf8) const {
  std::int64_t width = 0;
  ForEachPiece(utf8, [&](std::string_view piece) {
    width += PieceWidth(piece);
    return width < INT_MAX;
  });
  return static_cast<int>(std::min<std::int64_t>(width, INT_MAX));
}

int UiFont::PieceWidth(std::string_view utf8) const {
  if (xft_) {
    XGlyphInfo extents{};
    XftTextExtentsUtf8(display_, xft_, Utf8(utf8), static_cast<int>(utf8.size()), &extents);
    return extents.xOff;
  }
  const std::string latin1 = Latin1(utf8);
  return XTextWidth(core_, latin1.data(), static_cast<int>(latin1.size()));
}

void UiFont::Draw(TextTarget& target, GC gc, std::int64_t x, int y, std::string_view utf8,
                  TColor color, const TRect& clip) {
  if (std::int64_t{y} - ascent_ >= clip.Bottom || std::int64_t{y} + descent_ <= clip.Top) return;
  // A glyph may reach past its advance by about its height.
  const std::int64_t left = std::int64_t{clip.Left} - Height();
  const std::int64_t right = std::int64_t{clip.Right} + Height();
  if (!xft_) XSetFont(display_, gc, core_->fid);
  ForEachPiece(utf8, [&](std::string_view piece) {
    if (x >= right) return false;
    const int width = PieceWidth(piece);
    if (x + width > left) {
      const int at = static_cast<int>(x);
      if (xft_) {
        XftDrawStringUtf8(target.Xft(), &XftColorOf(color), xft_, at, y, Utf8(piece),
                          static_cast<int>(piece.size()));
      } else {
        const std::string latin1 = Latin1(piece);
        XDrawString(display_, target.window(), gc, at, y, latin1.data(),
                    static_cast<int>(latin1.size()));
      }
    }
    x += width;
    return true;
  });
}

// The reference stays good while more colours are added, because a std::map does not move its
// entries.
const XftColor& UiFont::XftColorOf(TColor color) {
  if (auto it = colors_.find(color); it != colors_.end()) return it->second;
  // Multiplying by 257 spreads 8 bits over 16 exactly: 0x80 becomes 0x8080 and 0xFF becomes
  // 0xFFFF. The last value is full opacity.
  const XRenderColor value{static_cast<unsigned short>(Red(color) * 257),
                           static_cast<unsigned short>(Green(color) * 257),
                           static_cast<unsigned short>(Blue(color) * 257), 0xFFFF};
  XftColor xft_color{};
  ErrorTrap trap(display_);
  const bool allocated = XftColorAllocValue(display_, visual_, colormap_, &value, &xft_color);
  trap.Check("XftColorAllocValue", !allocated);
  // Stored only after the check, so the destructor frees only colours that were really allocated.
  return colors_.emplace(color, xft_color).first->second;
}

}  // namespace platform::x11
