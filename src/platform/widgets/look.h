// The look and layout of the controls we draw ourselves, in program pixels: the push button's
// colours and marks, the captions' font, the error box's measures. Shared by every back end that
// draws its own controls, so they look alike whichever is chosen.
#pragma once

#include "paint/graphics.h"

namespace platform::look {

// A current desktop push button: flat face, one-pixel border, a hover and a pressed look, and a
// two-pixel accent border while it has the focus at rest.
struct ButtonColors {
  TColor face, border;
};
inline constexpr ButtonColors kButtonNormal{RGBToColor(225, 225, 225), RGBToColor(173, 173, 173)};
inline constexpr ButtonColors kButtonHover{RGBToColor(229, 241, 251), RGBToColor(0, 120, 215)};
inline constexpr ButtonColors kButtonPressed{RGBToColor(204, 228, 247), RGBToColor(0, 84, 153)};
inline constexpr TColor kFocusBorder = RGBToColor(0, 120, 215);
inline constexpr TColor kText = clBlack;
inline constexpr int kButtonBorder = 1;
inline constexpr int kFocusBorderWidth = 2;
// The dotted focus rectangle: its left and top edges this far inside the button, its right and
// bottom edges one pixel further in, so that it sits centred on an odd-sized button's face. A
// button too small to hold it inside its border shows no rectangle.
inline constexpr int kFocusMarkInset = 3;
inline constexpr int kFocusMarkMinSize = 9;
// A button too small for an accent border inside its plain one keeps the plain one.
inline constexpr int kAccentMinSize = 5;

// Captions and messages: this face at this size in pixels (not points), so a caption fits its
// 25-pixel button whatever the screen's DPI.
inline constexpr char kFontPattern[] = "sans-serif";
inline constexpr int kFontPixelSize = 12;

// The error box: the error icon and the message on white with a margin round them, and a strip
// below with OK and Cancel at the right, each the size of the main window's button.
inline constexpr int kBoxMargin = 24;
inline constexpr int kBoxButtonWidth = 75;
inline constexpr int kBoxButtonHeight = 25;
inline constexpr int kBoxButtonGap = 8;
inline constexpr int kBoxStripPadding = 11;  // above and below the buttons
inline constexpr int kBoxStripMargin = 12;   // right of the buttons
inline constexpr int kBoxMinWidth = 240;
inline constexpr int kBoxLineSpacing = 2;  // added to the font's height
inline constexpr TColor kBoxMessageBackground = clWhite;
// The error icon at the margin, left of the message (32 pixels square at 96 dpi), and the space
// between them.
inline constexpr int kBoxIconSize = 32;
inline constexpr int kBoxIconGap = 12;

}  // namespace platform::look
