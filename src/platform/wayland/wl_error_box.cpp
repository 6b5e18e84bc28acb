#include "wl_error_box.h"

#include "platform/widgets/error_box.h"
#include "wl_connection.h"
#include "wl_painter.h"
#include "wl_toplevel.h"

namespace platform::wayland {

namespace {

// The box must not wait long for the font configuration: it may be up because the program is
// short of memory.
constexpr auto kFontWait = std::chrono::seconds(2);

// The content laid out for the font at the scale the box will most likely have: its owner's, or
// the highest of the outputs, where a new window starts.
widgets::ErrorBox Layout(Connection& connection, const TopLevel* owner, std::string_view title,
                         std::string_view message) {
  const TScale scale = owner ? owner->scale() : connection.ScaleOf({});
  return widgets::ErrorBox(title, message, FontMeasure(connection.font(kFontWait), scale), scale);
}

// The content comes first: the window takes its size from it, and the buttons their places.
struct Content {
  Content(Connection& connection, const TopLevel* owner, std::string_view title,
          std::string_view message)
      : content_(Layout(connection, owner, title, message)) {}
  widgets::ErrorBox content_;
};

class ErrorBox final : private Content, public TopLevel {
 public:
  ErrorBox(Connection& connection, TopLevel* owner, std::string_view title,
           std::string_view message)
      : Content(connection, owner, title, message),
        TopLevel(connection, {.title = content_.title(),
                              .width = content_.width(),
                              .height = content_.height(),
                              .fixed_size = true,
                              .parent = owner}) {
    // OK first in the tab order; the window owns them, and they go with it.
    AddButton(content_.OkButton());
    AddButton(content_.CancelButton());
  }

  ErrorChoice Run() {
    // Only this box takes input until it is answered; the owner still shows its picture.
    struct Modal {
      Connection& connection;
      ConnectedWindow* outer;
      ~Modal() { connection.SetModal(outer); }
    } modal{connection(), connection().SetModal(this)};
    Map();
    while (!content_.choice()) connection().HandleNextEvent();
    return *content_.choice();
  }

  void OnKey(const widgets::KeyInput& key, std::uint32_t serial) override {
    switch (content_.OnKey(key)) {
      case widgets::ErrorBox::KeyAction::kCopy:
        if (ConnectedSeat* seat = connection().seat())
          seat->SetClipboard(content_.ClipboardText(), serial);
        break;
      case widgets::ErrorBox::KeyAction::kButtons:
        Key(key);
        break;
      case widgets::ErrorBox::KeyAction::kDone:
        break;
    }
  }

  void OnCloseRequest() override { content_.OnCloseRequest(); }

  const widgets::ErrorBox* ErrorBoxContent() const override { return &content_; }

 protected:
  void PaintBackground(widgets::Painter& painter, const TRect& whole) override {
    painter.Fill(whole, kButtonFace);
    content_.Paint(painter);
  }
};

}  // namespace

ErrorChoice RunErrorBox(Connection& connection, TopLevel* owner, std::string_view title,
                        std::string_view message) {
  ErrorBox box(connection, owner, title, message);
  return box.Run();
}

}  // namespace platform::wayland
