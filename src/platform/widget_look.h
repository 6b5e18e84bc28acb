// The look and layout of the controls a back end draws itself: the push button's colours and
// the error box's measures, in program pixels. Shared by every back end that draws its own
// controls, so they look alike whichever is chosen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// Captions and messages: this face at this size in pixels (not points), so a caption fits its
// 25-pixel button whatever the screen's DPI.
inline constexpr char kFontPattern[] = "sans-serif";
inline constexpr int kFontPixelSize = 12;

// The error box: the message on white with a margin round it, and a strip below with OK and
// Cancel at the right, each the size of the main window's button.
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

// The lines of a message as the box shows them, one per line break (LF or CR LF).
inline std::vector<std::string> MessageLines(std::string_view text) {
  std::vector<std::string> lines;
  for (;;) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) return lines;
    text.remove_prefix(end + 1);
  }
}

}  // namespace platform::look
