/*
 * Drives one program under test through either an X server or a Wayland compositor, behind the
 * same interface. Start picks the implementation, which owns its display system and runs the
 * program against it. WaitForWindow has to succeed before the pointer goes to the window or its
 * button, and WaitForBox before anything is done to the error box, because they record what the
 * later calls work from. On X11 that is window ids, with positions relative to them; on Wayland it
 * is rectangles and a title, with positions added up to screen coordinates.
 */
#include "window_system.h"

#include <linux/input-event-codes.h>

#include <map>
#include <stdexcept>

#include "fixture.h"
#include "platform/widgets/look.h"
#include "session.h"

namespace gui {

namespace {

constexpr std::uint32_t kFaceNormal = ArgbOf(platform::look::kButtonNormal.face);

class X11System final : public WindowSystem {
 public:
  explicit X11System(const std::vector<std::string>& argv)
      : client_(server_.Display()), program_(argv, server_.Display()) {}

  Process& program() override { return program_; }

  // Each of the two waits gets the whole timeout, so a call with 10s may take about twice that.
  bool WaitForWindow(Milliseconds timeout) override {
    const auto window = client_.WaitForWindow("Form1", timeout);
    if (!window) return false;
    window_ = *window;
    const auto children = client_.Children(window_);
    // The button is taken to be the only child window; with none or several there would be no
    // telling which to point at.
    if (children.size() != 1) return false;
    button_ = children[0].first;
    // The button paints itself once it is exposed; with no window manager, the test gives the
    // window the keyboard.
    return WaitUntil(
               [&] {
                 const auto pixel = client_.Capture(button_, {2, 12, 3, 13});
                 return pixel && pixel->Pixel(0, 0) == kFaceNormal;
               },
               timeout) &&
           client_.Focus(window_);
  }

  bool WaitForBox(Milliseconds timeout) override {
    const auto box = client_.WaitForWindow(
        [&](WindowId w) { return w != window_ && !client_.Title(w).empty(); }, timeout);
    if (!box) return false;
    box_ = *box;
    // It takes the keyboard once it is up, as a modal box does.
    return WaitUntil([&] { return client_.FocusedWindow() == box_; }, timeout);
  }

  // box_ keeps its id after the box has closed, so a nonzero id alone does not mean that it is
  // still up.
  bool BoxShown() override { return box_ != 0 && client_.Exists(box_) && client_.Viewable(box_); }

  void Move(Target target, int x, int y) override {
    switch (target) {
      case Target::kWindow:
        client_.MovePointer(window_, x, y);
        break;
      case Target::kButton:
        client_.MovePointer(button_, x, y);
        break;
      case Target::kOk:
      case Target::kCancel: {
        const auto box = client_.GetGeometry(box_);
        if (!box) throw std::runtime_error("no error box to point at");
        const Geometry button = ErrorBoxButton(target, box->width, box->height);
        client_.MovePointer(box_, button.x + x, button.y + y);
        break;
      }
    }
  }

  void Button(bool down, int button) override {
    down ? client_.ButtonDown(button) : client_.ButtonUp(button);
  }

  void Key(std::string_view keys, bool down) override {
    down ? client_.KeyDown(keys) : client_.KeyUp(keys);
  }

  void CloseBox() override { client_.SendDeleteWindow(box_); }

 private:
  // The server comes first because the client and the program are initialised from its display;
  // destruction runs backwards, so the program goes before the server.
  XServer server_;
  Client client_;
  Process program_;
  WindowId window_ = 0, button_ = 0, box_ = 0;
};

class WaylandSystem final : public WindowSystem {
 public:
  explicit WaylandSystem(const std::vector<std::string>& argv)
      : input_(compositor_), program_(argv, "", compositor_.Environment()) {}

  Process& program() override { return program_; }

  bool WaitForWindow(Milliseconds timeout) override {
    // Floating at its own size: until then the compositor may still be placing it.
    const bool placed = WaitUntil(
        [&] {
          // A zero timeout makes this a single look, as WaitUntil does the repeating. The last
          // rectangle stored is the one whose size matched.
          const auto found = compositor_.WaitForWindow("Form1", 0ms);
          if (found) window_ = *found;
          return found && found->width == kClient.width && found->height == kClient.height;
        },
        timeout);
    return placed && WaitUntil(
                         [&] {
                           // The same spot as on X11, but in screen coordinates: with the window
                           // at 100, 50 and a button at 520, 8 in it, the pixel is at 622, 70.
                           const auto face = compositor_.Capture(
                               {window_.x + kButton.x + 2, window_.y + kButton.y + 12, 1, 1});
                           return face && face->Pixel(0, 0) == kFaceNormal &&
                                  compositor_.FocusedTitle() == "Form1";
                         },
                         timeout);
  }

  bool WaitForBox(Milliseconds timeout) override {
    return WaitUntil(
        [&] {
          for (const std::string& title : compositor_.Titles()) {
            // The title outlasts the box, so a later call can wait for the same box to come back;
            // the rectangle is read anew.
            if (title != "Form1") box_title_ = title;
          }
          if (box_title_.empty()) return false;
          const auto rect = compositor_.WaitForWindow(box_title_, 0ms);
          if (rect) box_ = *rect;
          return rect && compositor_.FocusedTitle() == box_title_;
        },
        timeout);
  }

  bool BoxShown() override { return !box_title_.empty() && compositor_.HasWindow(box_title_); }

  void Move(Target target, int x, int y) override {
    switch (target) {
      case Target::kWindow:
        input_.Move(window_.x + x, window_.y + y);
        break;
      case Target::kButton:
        input_.Move(window_.x + kButton.x + x, window_.y + kButton.y + y);
        break;
      case Target::kOk:
      case Target::kCancel: {
        // Works from the rectangle WaitForBox last stored, so the box must not have moved or
        // changed size since.
        const Geometry button = ErrorBoxButton(target, box_.width, box_.height);
        input_.Move(box_.x + button.x + x, box_.y + button.y + y);
        break;
      }
    }
  }

  void Button(bool down, int button) override {
    if (button != 1) throw std::runtime_error("the virtual pointer presses only the left button");
    input_.Button(down);
  }

  void Key(std::string_view keys, bool down) override {
    const std::vector<unsigned> codes = EvdevCodes(keys);
    // Modifiers go down first and come up last.
    if (down) {
      for (unsigned code : codes) input_.Key(code, true);
    } else {
      // Shift+Tab goes down as Shift, Tab and comes up as Tab, Shift.
      for (auto it = codes.rbegin(); it != codes.rend(); ++it) input_.Key(*it, false);
    }
  }

  void CloseBox() override {
    if (!compositor_.Swaymsg({"[title=\"" + box_title_ + "\"]", "kill"})) {
      throw std::runtime_error("swaymsg could not close the box");
    }
  }

 private:
  wl_test::Compositor compositor_;
  wl_test::Input input_;
  Process program_;
  wl_test::Rect window_, box_;
  std::string box_title_;
};

}  // namespace

// OK and Cancel at the right of the strip along the bottom.
Geometry ErrorBoxButton(WindowSystem::Target target, int box_width, int box_height) {
  namespace look = platform::look;
  // Reckoned from the right edge. With a margin of 10, a gap of 8 and buttons 75 wide, say, a box
  // 400 wide has Cancel at 315 and OK at 232.
  const int cancel_x = box_width - look::kBoxStripMargin - look::kBoxButtonWidth;
  const int x = target == WindowSystem::Target::kCancel
                    ? cancel_x
                    : cancel_x - look::kBoxButtonGap - look::kBoxButtonWidth;
  return {x, box_height - look::kBoxStripPadding - look::kBoxButtonHeight, look::kBoxButtonWidth,
          look::kBoxButtonHeight};
}

std::unique_ptr<WindowSystem> WindowSystem::Start(Kind kind, const std::vector<std::string>& argv) {
  if (kind == Kind::kX11) return std::make_unique<X11System>(argv);
  return std::make_unique<WaylandSystem>(argv);
}

// Splits at each plus sign and keeps the order as written, on which the Wayland Key relies. A name
// outside the table throws, as does the empty one after a trailing plus.
std::vector<unsigned> EvdevCodes(std::string_view keys) {
  static const std::map<std::string_view, unsigned> known = {
      {"space", KEY_SPACE},   {"Return", KEY_ENTER}, {"KP_Enter", KEY_KPENTER},
      {"Escape", KEY_ESC},    {"Tab", KEY_TAB},      {"Shift", KEY_LEFTSHIFT},
      {"Ctrl", KEY_LEFTCTRL}, {"a", KEY_A},          {"c", KEY_C},
      {"Insert", KEY_INSERT}};
  std::vector<unsigned> codes;
  for (;;) {
    const auto plus = keys.find('+');
    const std::string_view name = keys.substr(0, plus);
    const auto it = known.find(name);
    if (it == known.end()) throw std::runtime_error("no key code for " + std::string(name));
    codes.push_back(it->second);
    if (plus == std::string_view::npos) break;
    keys.remove_prefix(plus + 1);
  }
  return codes;
}

std::vector<WindowSystem::Kind> BuiltKinds() {
  std::vector<WindowSystem::Kind> kinds;
  // A plain if, not a preprocessor one, so both macros need a value in every build, zero for a
  // back end left out.
  if (ON_X11) kinds.push_back(WindowSystem::Kind::kX11);
  if (ON_WAYLAND) kinds.push_back(WindowSystem::Kind::kWayland);
  return kinds;
}

const char* NameOf(WindowSystem::Kind kind) {
  return kind == WindowSystem::Kind::kX11 ? "X11" : "Wayland";
}

}  // namespace gui
