// Colours, pens and brushes of the canvas.
#pragma once

#include <cstdint>

// A colour as 0x00BBGGRR, the byte order of a Windows COLORREF.
using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;

constexpr TColor RGBToColor(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<TColor>(r) | static_cast<TColor>(g) << 8 | static_cast<TColor>(b) << 16;
}
constexpr std::uint8_t Red(TColor c) {
  return c & 0xFF;
}
constexpr std::uint8_t Green(TColor c) {
  return (c >> 8) & 0xFF;
}
constexpr std::uint8_t Blue(TColor c) {
  return (c >> 16) & 0xFF;
}

// The face colour of buttons and dialogs, which is also the background of a form.
inline constexpr TColor kButtonFace = RGBToColor(240, 240, 240);

enum TPenStyle { psSolid };
enum TPenMode { pmCopy };  // the pen's colour replaces what is on the surface
enum TBrushStyle { bsSolid };

struct TPen {
  TColor Color = clBlack;
  std::int32_t Width = 1;
  TPenStyle Style = psSolid;
  TPenMode Mode = pmCopy;
  bool operator==(const TPen&) const = default;
};

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
  bool operator==(const TBrush&) const = default;
};

// A pixel rectangle; Right and Bottom lie just outside the figure.
struct TRect {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TRect&) const = default;
};
