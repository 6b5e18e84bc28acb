// The error box: a second top-level with the message and OK and Cancel, a child of its owner,
// running the event loop until the user answers while the owner takes no input.
#include <optional>
#include <stdexcept>

#include "paint/error_icon.h"
#include "paint/raster.h"
#include "platform/widgets/error_box.h"
#include "platform/widgets/look.h"
#include "wl_internal.h"

namespace platform::wayland {

namespace {

// The box in program pixels: the error icon with the text beside it, centred on each other while
// the text is shorter than the icon, then the strip of buttons.
struct Layout {
  std::vector<std::string> lines;
  int line_height = 0, width = 0, height = 0, message_height = 0;
  int icon_y = 0, text_x = 0, text_y = 0;
};

Layout Measure(Connection& connection, std::string_view message) {
  Layout layout;
  layout.lines = widgets::MessageLines(message);
  Font& font = connection.font();
  layout.line_height = font.MetricsAt(1).height + look::kBoxLineSpacing;
  int text_width = 0;
  for (const std::string& line : layout.lines)
    text_width = std::max(text_width, font.Width(line, 1));
  const int text_height = static_cast<int>(layout.lines.size()) * layout.line_height;
  const int content_height = std::max(look::kBoxIconSize, text_height);
  layout.icon_y = look::kBoxMargin + (content_height - look::kBoxIconSize) / 2;
  layout.text_x = look::kBoxMargin + look::kBoxIconSize + look::kBoxIconGap;
  layout.text_y = look::kBoxMargin + (content_height - text_height) / 2;
  layout.width = std::max(layout.text_x + text_width + look::kBoxMargin, look::kBoxMinWidth);
  layout.message_height = content_height + 2 * look::kBoxMargin;
  layout.height = layout.message_height + look::kBoxButtonHeight + 2 * look::kBoxStripPadding;
  return layout;
}

class ErrorBox final : public TopLevel {
 public:
  ErrorBox(std::shared_ptr<Connection> connection, TopLevel* owner, std::string_view title,
           Layout layout)
      : TopLevel(connection, Options{std::string(title), layout.width, layout.height, true, owner}),
        layout_(std::move(layout)) {
    const int button_y = layout_.message_height + look::kBoxStripPadding;
    const int cancel_x = layout_.width - look::kBoxStripMargin - look::kBoxButtonWidth;
    const int ok_x = cancel_x - look::kBoxButtonGap - look::kBoxButtonWidth;
    ok_ = std::make_unique<PushButton>(
        this, ButtonParams{"OK", ok_x, button_y, look::kBoxButtonWidth, look::kBoxButtonHeight,
                           [this] { choice_ = ErrorChoice::kOk; }});
    cancel_ = std::make_unique<PushButton>(
        this, ButtonParams{"Cancel", cancel_x, button_y, look::kBoxButtonWidth,
                           look::kBoxButtonHeight, [this] { choice_ = ErrorChoice::kCancel; }});
  }

  ~ErrorBox() override {
    ok_.reset();
    cancel_.reset();
  }

  ErrorChoice Run() {
    // Only this box takes input until it is answered; the owner still shows its picture.
    struct Modal {
      Connection& connection;
      TopLevel* outer;
      ~Modal() { connection.SetModal(outer); }
    } modal{connection(), connection().SetModal(this)};
    Map();
    while (!choice_) connection().HandleNextEvent();
    return *choice_;
  }

  void Key(xkb_keysym_t key, bool pressed, bool shift) override {
    if (pressed && key == XKB_KEY_Escape) {
      choice_ = ErrorChoice::kCancel;
    } else {
      TopLevel::Key(key, pressed, shift);
    }
  }

  void OnCloseRequest() override { choice_ = ErrorChoice::kCancel; }

 protected:
  void PaintBackground(Image& image, int s) override {
    image.Fill(image.Bounds(), ArgbOf(kButtonFace));
    const Box message{0, 0, std::int64_t{layout_.width} * s,
                      std::int64_t{layout_.message_height} * s};
    image.Fill(message, ArgbOf(look::kBoxMessageBackground));
    // The icon is drawn at the window's scale, not enlarged.
    const TRaster icon = DrawErrorIcon(look::kBoxIconSize * s, look::kBoxMessageBackground);
    const int icon_x = look::kBoxMargin * s, icon_y = layout_.icon_y * s;
    for (std::int32_t y = 0; y < icon.Height(); ++y) {
      for (std::int32_t x = 0; x < icon.Width(); ++x) {
        image.Fill({icon_x + x, icon_y + y, icon_x + x + 1, icon_y + y + 1}, icon.Pixel(x, y));
      }
    }
    Font& font = connection().font();
    const int ascent = font.MetricsAt(s).ascent;
    int y = layout_.text_y;
    for (const std::string& line : layout_.lines) {
      font.Draw(image, message, layout_.text_x * s, y * s + ascent, line, look::kText, s);
      y += layout_.line_height;
    }
  }

 private:
  Layout layout_;
  std::unique_ptr<PushButton> ok_, cancel_;
  std::optional<ErrorChoice> choice_;
};

}  // namespace

ErrorChoice RunErrorBox(const std::shared_ptr<Connection>& connection, TopLevel* owner,
                        std::string_view title, std::string_view message) {
  ErrorBox box(connection, owner, title, Measure(*connection, message));
  return box.Run();
}

}  // namespace platform::wayland
