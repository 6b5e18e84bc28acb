/*
 * Lays out the error box once, in the constructor, and later answers from those stored measures.
 * Text is measured in device pixels and converted to program pixels for the layout; Paint converts
 * positions back at the painter's scale. The answer is kept in choice_, which the button handlers,
 * Escape and a close request set, and the back end reads it from there.
 */
#include "error_box.h"

#include <algorithm>

#include "look.h"

namespace platform::widgets {

namespace {

// Device pixels in program pixels, rounded up so that the text always fits.
std::int32_t ToProgram(std::int64_t device, TScale scale) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(scale.CeilToProgram(device), 0, 32767));
}

}  // namespace

// The result has at least one line: empty text gives one empty line, and a trailing break adds
// one, so "a\r\nb\n" gives "a", "b" and "".
std::vector<std::string> MessageLines(std::string_view text) {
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

ErrorBox::ErrorBox(std::string_view title, std::string_view message, const TextMeasure& font,
                   TScale scale, std::int32_t max_width)
    : title_(title), message_(message), lines_(MessageLines(message)) {
  line_height_ = ToProgram(font.Metrics().height, scale) + look::kBoxLineSpacing;
  std::int64_t text_width = 0;
  for (const std::string& line : lines_) {
    text_width = std::max<std::int64_t>(text_width, font.TextWidth(line));
  }
  // Held to what a window system can show: a message of thousands of lines is cut at the bottom.
  const std::int32_t text_height = static_cast<std::int32_t>(
      std::min<std::int64_t>(std::int64_t{line_height_} * std::ssize(lines_), kMaxSize));
  const std::int32_t content_height = std::max(look::kBoxIconSize, text_height);
  icon_y_ = look::kBoxMargin + (content_height - look::kBoxIconSize) / 2;
  text_x_ = look::kBoxMargin + look::kBoxIconSize + look::kBoxIconGap;
  text_y_ = look::kBoxMargin + (content_height - text_height) / 2;
  // The inner clamp keeps the upper limit from falling below the lower one, which std::clamp
  // requires; a max_width under 240 therefore still gives 240.
  width_ = std::clamp(text_x_ + ToProgram(text_width, scale) + look::kBoxMargin, look::kBoxMinWidth,
                      std::clamp(max_width, look::kBoxMinWidth, kMaxSize));
  message_height_ = content_height + 2 * look::kBoxMargin;
  height_ = message_height_ + look::kBoxButtonHeight + 2 * look::kBoxStripPadding;
}

ButtonParams ErrorBox::OkButton() {
  return AnswerButton("OK", look::kBoxButtonWidth + look::kBoxButtonGap, ErrorChoice::kOk);
}

ButtonParams ErrorBox::CancelButton() {
  return AnswerButton("Cancel", 0, ErrorChoice::kCancel);
}

ButtonParams ErrorBox::AnswerButton(std::string caption, std::int32_t left_of_cancel,
                                    ErrorChoice choice) {
  // In a box 240 wide Cancel starts at 240 - 12 - 75 = 153 and OK 83 further left, at 70, which
  // leaves the 8-pixel gap. The handler captures this, so the box must outlive its use.
  const std::int32_t cancel_x = width_ - look::kBoxStripMargin - look::kBoxButtonWidth;
  return {
      std::move(caption),    cancel_x - left_of_cancel, message_height_ + look::kBoxStripPadding,
      look::kBoxButtonWidth, look::kBoxButtonHeight,    [this, choice] { choice_ = choice; }};
}

ErrorBox::KeyAction ErrorBox::OnKey(const KeyInput& key) {
  if (key.pressed && key.key == Key::kEscape) {
    choice_ = ErrorChoice::kCancel;
    return KeyAction::kDone;
  }
  // Only presses answer or copy. Releases fall through to the buttons, which need the one of Space
  // to click.
  if (key.pressed && key.control && (key.key == Key::kC || key.key == Key::kInsert)) {
    return KeyAction::kCopy;
  }
  return KeyAction::kButtons;
}

std::string ErrorBox::ClipboardText() const {
  const std::string rule = "---------------------------\n";
  // Uses the message as given, not lines_, so its own line breaks are kept.
  return rule + title_ + "\n" + rule + message_ + "\n" + rule + "OK   Cancel   \n" + rule;
}

void ErrorBox::Paint(Painter& painter) const {
  const TScale scale = painter.Scale();
  const TRect area = Scaled(MessageArea(), scale);
  painter.Fill(area, look::kBoxMessageBackground);
  // The icon is drawn at the window's scale, not enlarged.
  const TRect icon = Scaled({look::kBoxMargin, icon_y_, look::kBoxMargin + look::kBoxIconSize,
                             icon_y_ + look::kBoxIconSize},
                            scale);
  painter.ErrorIcon(icon.Left, icon.Top, icon.Right - icon.Left);
  const int ascent = painter.Metrics().ascent;
  const int text_x = static_cast<int>(scale.Edge(text_x_));
  std::int64_t y = text_y_;
  for (const std::string& line : lines_) {
    // Each top is converted from its program position instead of adding up device heights, so
    // rounding does not build up from line to line.
    const std::int64_t top = scale.Edge(y);
    if (top >= area.Bottom) break;
    painter.Text(text_x, static_cast<int>(top) + ascent, line, look::kText, area);
    y += line_height_;
  }
}

}  // namespace platform::widgets
