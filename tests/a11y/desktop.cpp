/*
 * Runs the program's windows on either an X server or a Wayland compositor and drives them through
 * one interface. WaitForWindow and WaitForBox find a window and store its id or rectangle; the
 * methods that measure, click, compare or close work from what was stored, so the wait has to
 * succeed first. The X11 side multiplies positions by the scale before using them. The Wayland
 * side clicks and captures in unscaled layout units and multiplies only the sizes it reports and
 * the picture it expects.
 */
#include "desktop.h"

#include "fixture.h"
#include "platform/widgets/look.h"
#include "session.h"

namespace a11y {

namespace {

using namespace std::chrono_literals;
using gui::Geometry;
using gui::kButton;
using gui::kPaintArea;

constexpr int kButtonMidX = kButton.x + kButton.width / 2;
constexpr int kButtonMidY = kButton.y + kButton.height / 2;

Geometry Scaled(const Geometry& g, int n) {
  return {g.x * n, g.y * n, g.width * n, g.height * n};
}

class X11Desktop final : public Desktop {
 public:
  explicit X11Desktop(int n) : n_(n) {}

  std::string Display() const override { return server_.Display(); }

  std::unique_ptr<gui::Process> Run(const std::vector<std::string>& argv,
                                    const std::vector<std::string>& bus,
                                    const std::vector<std::string>& more) override {
    // The bus variables come first, then the scale, then the caller's own, so an entry in more
    // follows any earlier one of the same name.
    std::vector<std::string> environment = bus;
    environment.push_back("CARPET_SCALE=" + std::to_string(n_));
    environment.insert(environment.end(), more.begin(), more.end());
    return std::make_unique<gui::Process>(argv, server_.Display(), environment);
  }

  bool FocusesNewWindows() const override { return false; }

  // On a timeout window_ keeps its former value, which is 0 if no window was ever found.
  bool WaitForWindow(Milliseconds timeout) override {
    const auto found = client_.WaitForWindow("Form1", timeout);
    if (found) window_ = *found;
    return found.has_value();
  }

  std::optional<Area> WindowArea() override {
    const auto area = client_.GetGeometry(window_);
    if (!area) return std::nullopt;
    return Area{area->width, area->height, *area};
  }

  bool Focus(bool focused) override { return client_.Focus(focused ? window_ : 0); }

  // The middle is taken unscaled and then multiplied: a middle of 37 is clicked at 74 at scale 2.
  void PressButton() override { client_.Click(window_, kButtonMidX * n_, kButtonMidY * n_); }

  void PressKey(std::string_view keys) override { client_.PressKey(keys); }

  std::string WaitForCarpet(Milliseconds timeout) override {
    // A TRect holds edges, not a size, so scaling all four edges scales both the position and the
    // extent.
    const TRect area{kPaintArea.Left * n_, kPaintArea.Top * n_, kPaintArea.Right * n_,
                     kPaintArea.Bottom * n_};
    return gui::WaitForPicture(client_, window_, area, gui::Scaled(gui::CarpetPicture(), n_),
                               timeout);
  }

  void Close() override { client_.SendDeleteWindow(window_); }

  // The box is recognised by being transient for window_, not by its title, so window_ must
  // already be the main window when there is one.
  bool WaitForBox(Milliseconds timeout) override {
    const auto box = client_.WaitForWindow(
        [&](gui::WindowId w) { return client_.TransientFor(w) == window_; }, timeout);
    if (box) box_ = *box;
    return box.has_value();
  }

  std::optional<BoxLayout> Box() override {
    // OK and Cancel are windows of their own, in that order.
    const auto children = client_.Children(box_);
    const auto at = client_.GetGeometry(box_);
    if (children.size() != 2 || !at) return std::nullopt;
    return BoxLayout{{at->width, at->height, *at}, children[0].second, children[1].second};
  }

  bool BoxShown() override { return box_ != 0 && client_.Exists(box_); }

 private:
  int n_;
  gui::XServer server_;
  // Built from server_'s display, so it must stay declared after server_; it is also destroyed
  // before it.
  gui::Client client_{server_.Display()};
  gui::WindowId window_ = 0, box_ = 0;
};

class WaylandDesktop final : public Desktop {
 public:
  // input_ is made from compositor_, so the members must keep their order.
  explicit WaylandDesktop(int n) : compositor_(n), input_(compositor_) {}

  std::string Display() const override { return ""; }

  std::unique_ptr<gui::Process> Run(const std::vector<std::string>& argv,
                                    const std::vector<std::string>& bus,
                                    const std::vector<std::string>& more) override {
    std::vector<std::string> environment = compositor_.Environment();
    for (const std::string& variable : bus) {
      // Wayland clients look up the compositor's socket in XDG_RUNTIME_DIR, so the buses' value
      // must not replace the compositor's. Entries in more are not filtered this way.
      if (!variable.starts_with("XDG_RUNTIME_DIR=")) environment.push_back(variable);
    }
    environment.insert(environment.end(), more.begin(), more.end());
    return std::make_unique<gui::Process>(argv, "", environment);
  }

  bool FocusesNewWindows() const override { return true; }

  bool WaitForWindow(Milliseconds timeout) override {
    // Floating at its own size, with the button painted: until then the compositor may still be
    // placing it.
    return gui::WaitUntil(
        [&] {
          // Looks once without waiting; the enclosing WaitUntil does the repeating, within
          // timeout.
          const auto found = compositor_.WaitForWindow("Form1", 0ms);
          if (!found || found->width != gui::kClient.width ||
              found->height != gui::kClient.height) {
            return false;
          }
          // Stored before the paint check, because the capture below needs the position; it can
          // thus be set even when the wait fails.
          window_ = *found;
          // One pixel just inside the button's corner stands for the whole face; a failed capture
          // counts as not painted yet.
          const auto face =
              compositor_.Capture({window_.x + kButton.x + 2, window_.y + kButton.y + 12, 1, 1});
          return face && face->Pixel(0, 0) == ArgbOf(platform::look::kButtonNormal.face);
        },
        timeout);
  }

  // Computed from the rectangle WaitForWindow stored, not asked anew: 300 units wide at scale 2 is
  // reported as 600.
  std::optional<Area> WindowArea() override {
    const int n = compositor_.Scale();
    return Area{window_.width * n, window_.height * n, std::nullopt};
  }

  bool Focus(bool focused) override {
    // The workspace itself takes the focus from the window, which stays in view.
    if (!compositor_.Swaymsg(focused ? std::vector<std::string>{"[title=\"Form1\"]", "focus"}
                                     : std::vector<std::string>{"focus", "parent"})) {
      return false;
    }
    // Swaymsg returning is not taken as the change itself: this waits until Form1 has the focus,
    // or, for false, until it does not.
    return gui::WaitUntil([&] { return (compositor_.FocusedTitle() == "Form1") == focused; }, 5s);
  }

  void PressButton() override {
    input_.Click(window_.x + kButtonMidX, window_.y + kButtonMidY);
    // The compositor draws the cursor into the screenshots.
    input_.Move(compositor_.LayoutWidth() - 1, compositor_.LayoutHeight() - 1);
  }

  void PressKey(std::string_view keys) override {
    const std::vector<unsigned> codes = gui::EvdevCodes(keys);
    // Modifiers go down first and come up last.
    for (unsigned code : codes) input_.Key(code, true);
    // Releases in reverse: Shift+Tab goes Shift down, Tab down, Tab up, Shift up.
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) input_.Key(*it, false);
  }

  std::string WaitForCarpet(Milliseconds timeout) override {
    // The area stays in layout units with edges turned into a size, while the expected picture is
    // scaled to the output's pixels.
    const wl_test::Rect area{window_.x + kPaintArea.Left, window_.y + kPaintArea.Top,
                             kPaintArea.Right - kPaintArea.Left,
                             kPaintArea.Bottom - kPaintArea.Top};
    return wl_test::WaitForPicture(compositor_, area,
                                   gui::Scaled(gui::CarpetPicture(), compositor_.Scale()), timeout);
  }

  void Close() override { compositor_.Swaymsg({"[title=\"Form1\"]", "kill"}); }

  bool WaitForBox(Milliseconds timeout) override {
    return gui::WaitUntil(
        [&] {
          // Any title other than Form1 is taken for the box's, the last one winning. The title is
          // kept between polls and after the box closes, which lets BoxShown ask for it later.
          for (const std::string& title : compositor_.Titles()) {
            if (title != "Form1") box_title_ = title;
          }
          if (box_title_.empty()) return false;
          const auto found = compositor_.WaitForWindow(box_title_, 0ms);
          if (found) box_ = *found;
          return found.has_value();
        },
        timeout);
  }

  std::optional<BoxLayout> Box() override {
    using Target = gui::WindowSystem::Target;
    const int n = compositor_.Scale();
    // The buttons are worked out from the box's unscaled size and multiplied afterwards, since
    // here they are not looked up as windows.
    return BoxLayout{{box_.width * n, box_.height * n, std::nullopt},
                     Scaled(gui::ErrorBoxButton(Target::kOk, box_.width, box_.height), n),
                     Scaled(gui::ErrorBoxButton(Target::kCancel, box_.width, box_.height), n)};
  }

  bool BoxShown() override { return !box_title_.empty() && compositor_.HasWindow(box_title_); }

 private:
  wl_test::Compositor compositor_;
  wl_test::Input input_;
  wl_test::Rect window_, box_;
  std::string box_title_;
};

}  // namespace

// Constructing the desktop also constructs its server or compositor, which are members, and
// destroying it ends their lifetime too.
std::unique_ptr<Desktop> Desktop::Start(Kind kind, int n) {
  if (kind == Kind::kX11) return std::make_unique<X11Desktop>(n);
  return std::make_unique<WaylandDesktop>(n);
}

}  // namespace a11y
