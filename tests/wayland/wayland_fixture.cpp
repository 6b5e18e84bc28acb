/*
 * Runs a program on a private compositor, drives its window and judges screenshots against
 * pictures built here. Launch makes the compositor, input devices, optional proxy and program;
 * WaitForForm then stores the window's rectangle in window_, which ClickButton and
 * WaitForClientArea rely on, so it has to come before them. The picture checks return a
 * description of the mismatch, and an empty string means a match.
 */
#include "wayland_fixture.h"

#include "carpet/carpet.h"
#include "platform/widgets/look.h"

namespace wl_test {

// The picture the client area should show, in device pixels: width and height are logical and
// multiplied by scale, so 100 x 50 at scale 2 gives 200 x 100.
TRaster Expected(int scale, bool carpet, const TRaster& got, int width, int height) {
  TRaster want(width * scale, height * scale, kButtonFace);
  if (carpet) {
    TRasterContext context(want, gui::kPaintArea.Left, gui::kPaintArea.Top, gui::kPaintArea, scale);
    carpet::DrawPress(context);
  }
  auto pixels = want.Pixels();
  // The button's pixels are copied from the capture itself, so its looks, which vary with focus
  // and pointer, can never cause a difference.
  for (int y = kButtonRect.Top * scale; y < kButtonRect.Bottom * scale; ++y) {
    for (int x = kButtonRect.Left * scale; x < kButtonRect.Right * scale; ++x) {
      pixels[static_cast<std::size_t>(y * want.Width() + x)] = got.Pixel(x, y);
    }
  }
  return want;
}

// Returns the button's top left corner in the shot's own pixels; kButton's size is used without a
// scale. The whole shot is searched for the normal border colour before the focused one is tried.
std::optional<std::pair<int, int>> FindButton(const TRaster& shot) {
  using gui::kButton;
  for (const TColor color : {platform::look::kButtonNormal.border, platform::look::kFocusBorder}) {
    const std::uint32_t border = ArgbOf(color);
    for (int y = 0; y + kButton.height <= shot.Height(); ++y) {
      for (int x = 0; x + kButton.width <= shot.Width(); ++x) {
        if (shot.Pixel(x, y) != border) continue;
        const int r = x + kButton.width - 1, b = y + kButton.height - 1;
        // All four corners must have the border colour while the pixels just left and right of the
        // top edge don't, which rules out a longer line or a larger filled area of that colour.
        if (shot.Pixel(r, y) == border && shot.Pixel(x, b) == border &&
            shot.Pixel(r, b) == border && shot.Pixel(x - 1, y) != border &&
            shot.Pixel(r + 1, y) != border) {
          return std::pair{x, y};
        }
      }
    }
  }
  return std::nullopt;
}

// On success shot holds the very screenshot the position was found in; after a timeout it holds
// the last one taken, if any.
std::optional<std::pair<int, int>> WaitForButton(const Compositor& compositor, TRaster& shot) {
  std::optional<std::pair<int, int>> found;
  gui::WaitUntil(
      [&] {
        auto got = compositor.Screenshot();
        if (!got) return false;
        shot = std::move(*got);
        found = FindButton(shot);
        return found.has_value();
      },
      10s);
  return found;
}

namespace {

// What is amiss with a libdecor frame's title bar above the client area at (x0, y0): a band of one
// colour of its own along its left part, a few dozen pixels high (where the desktop shows above a
// window with no frame, its colour goes on far up). Empty when it is there.
std::string NoTitleBar(const TRaster& shot, int x0, int y0) {
  // The samples below are read 6 rows above the client area, so a window nearer the top than this
  // is turned away first.
  if (y0 < 8) return "no title bar: no room above the window";
  const std::uint32_t bar = shot.Pixel(x0 + 4, y0 - 6);
  if (bar == gui::kBackground) return "no title bar";
  for (int x = x0 + 4; x < x0 + 150; ++x) {
    if (shot.Pixel(x, y0 - 6) != bar) return "the title bar ends at x " + std::to_string(x);
  }
  int top = y0 - 6;
  while (top > 0 && shot.Pixel(x0 + 4, top - 1) == bar) --top;
  // With y0 at 100, a colour reaching up to row 70 is 30 high and passes as a bar; one reaching
  // row 40 is 60 high and counts as desktop.
  if (y0 - top > 48) return "no title bar: its colour goes " + std::to_string(y0 - top) + " up";
  return "";
}

}  // namespace

// The client area has to match whether or not a frame is expected. With framed false the title
// bar's verdict is turned round: finding a bar is the error.
std::string NotFramed(const TRaster& shot, int x0, int y0, bool framed) {
  using gui::kClient;
  // The background everywhere but the button.
  TRaster area = gui::Cut(shot, {x0, y0, x0 + kClient.width, y0 + kClient.height});
  area.Fill(kButtonRect, gui::kBackground);
  const std::string diff = gui::Diff(gui::Plain(kClient.width, kClient.height), area);
  if (!diff.empty()) return "client area: " + diff;
  const std::string no_bar = NoTitleBar(shot, x0, y0);
  if (framed) return no_bar;
  return no_bar.empty() ? "a title bar above the client area" : "";
}

void Wayland::Start(const char* program, int scale) {
  Launch(program, scale);
  WaitForForm();
}

// A proxy holding an empty Rewrite still puts a WireProxy in between, which tests that only inject
// events need; nullopt connects the program directly.
void Wayland::Launch(const char* program, int scale, std::optional<WireProxy::Rewrite> proxy,
                     const std::vector<std::string>& more, const std::vector<std::string>& args) {
  compositor_ = std::make_unique<Compositor>(scale);
  input_ = std::make_unique<Input>(*compositor_);
  if (proxy) proxy_ = std::make_unique<WireProxy>(*compositor_, std::move(*proxy));
  std::vector<std::string> environment =
      proxy_ ? proxy_->Environment() : compositor_->Environment();
  environment.insert(environment.end(), more.begin(), more.end());
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  program_ = std::make_unique<gui::Process>(argv, "", environment);
}

void Wayland::WaitForForm(const std::string& title) {
  // Floating at its own size: until then the compositor may still be placing it.
  std::optional<Rect> found;
  gui::WaitUntil(
      [&] {
        // A zero timeout makes this a single look, leaving the repeating to WaitUntil.
        found = compositor_->WaitForWindow(title, 0ms);
        return found && found->width == gui::kClient.width && found->height == gui::kClient.height;
      },
      10s);
  ASSERT_TRUE(found) << "no window; stderr: " << program_->Stderr();
  window_ = *found;
  // Shown where the tree says, with nothing in the paint area yet: ready for input.
  ASSERT_EQ(WaitForClientArea(false), "");
}

void Wayland::ClickButton() {
  input_->Click(window_.x + kButtonMidX, window_.y + kButtonMidY);
  // Parks the pointer in the layout's last pixel, (639, 511) at scale 2, away from the button.
  input_->Move(compositor_->LayoutWidth() - 1, compositor_->LayoutHeight() - 1);
}

std::string Wayland::WaitForClientArea(bool carpet, Milliseconds timeout) {
  // Not empty from the start, so that a capture that never succeeds can't pass for a match.
  std::string diff = "nothing captured";
  gui::WaitUntil(
      [&] {
        const auto got = compositor_->Capture(window_);
        if (!got) return false;
        diff = gui::Diff(
            Expected(compositor_->Scale(), carpet, *got, window_.width, window_.height), *got);
        return diff.empty();
      },
      timeout);
  return diff;
}

std::optional<std::string> Wayland::WaitForBox(Milliseconds timeout) {
  std::optional<std::string> box;
  gui::WaitUntil(
      [&] {
        for (const std::string& title : compositor_->Titles()) {
          // Whatever window isn't titled "Form1" is taken for the box; with several, the last in
          // the list wins.
          if (title != "Form1") box = title;
        }
        return box.has_value();
      },
      timeout);
  return box;
}

}  // namespace wl_test
