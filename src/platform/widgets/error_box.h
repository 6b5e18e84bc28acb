// The error box's content, once for every back end that draws its own: the message laid out
// beside the error icon, OK and Cancel in the strip below, the keys that answer it and the text
// it copies. The back end makes the window of the size laid out, with the two buttons, paints
// the content through a Painter and hands on the keys.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input.h"
#include "painter.h"
#include "platform/platform.h"

namespace platform::widgets {

// The lines of a message as the box shows them, one per line break (LF or CR LF).
std::vector<std::string> MessageLines(std::string_view text);

class ErrorBox {
 public:
  // Lays the box out in program pixels for the font as measured at scale, at most max_width
  // wide (a long line is cut at the right then).
  ErrorBox(std::string_view title, std::string_view message, const TextMeasure& font, TScale scale,
           std::int32_t max_width = kMaxSize);
  // Its buttons' handlers point back at it.
  ErrorBox(const ErrorBox&) = delete;
  ErrorBox& operator=(const ErrorBox&) = delete;
  // What any window system can show, in program pixels.
  static constexpr std::int32_t kMaxSize = 16384;

  const std::string& title() const { return title_; }
  const std::string& message() const { return message_; }
  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }

  // OK (the default, first in the tab order) and Cancel, in program pixels of the box; each
  // click answers the box.
  ButtonParams OkButton();
  ButtonParams CancelButton();

  // What the back end does with a key that reached the box.
  enum class KeyAction {
    kButtons,  // hand it to the box's buttons (Tab, Space, Enter)
    kDone,     // it answered the box (Escape)
    kCopy,     // offer ClipboardText() on the clipboard (Ctrl+C, Ctrl+Insert)
  };
  KeyAction OnKey(const KeyInput& key);
  // The window system asked to close the box: that is Cancel.
  void OnCloseRequest() { choice_ = ErrorChoice::kCancel; }
  const std::optional<ErrorChoice>& choice() const { return choice_; }

  // What Ctrl+C copies, laid out as desktop message boxes do.
  std::string ClipboardText() const;

  // Paints the message area (background, icon and text) in device pixels at the painter's
  // scale; the strip below is the window's background.
  void Paint(Painter& painter) const;
  // The message area in program pixels.
  TRect MessageArea() const { return {0, 0, width_, message_height_}; }

 private:
  // One of the answers, left_of_cancel program pixels left of Cancel's place.
  ButtonParams AnswerButton(std::string caption, std::int32_t left_of_cancel, ErrorChoice choice);

  std::string title_, message_;
  std::vector<std::string> lines_;
  std::int32_t width_ = 0, height_ = 0, message_height_ = 0;
  std::int32_t icon_y_ = 0, text_x_ = 0, text_y_ = 0, line_height_ = 0;  // program pixels
  std::optional<ErrorChoice> choice_;
};

}  // namespace platform::widgets
