#include "wayland_fixture.h"

#include "carpet/carpet.h"

namespace wl_test {

TRaster Expected(int scale, bool carpet, const TRaster& got, int width, int height) {
  TRaster want(width * scale, height * scale, kButtonFace);
  if (carpet) {
    TRasterContext context(want, gui::kPaintArea.Left, gui::kPaintArea.Top, gui::kPaintArea, scale);
    carpet::DrawPress(context);
  }
  auto pixels = want.Pixels();
  for (int y = kButtonRect.Top * scale; y < kButtonRect.Bottom * scale; ++y) {
    for (int x = kButtonRect.Left * scale; x < kButtonRect.Right * scale; ++x) {
      pixels[static_cast<std::size_t>(y * want.Width() + x)] = got.Pixel(x, y);
    }
  }
  return want;
}

void Wayland::Start(const char* program, int scale) {
  Launch(program, scale);
  WaitForForm();
}

void Wayland::Launch(const char* program, int scale, std::optional<WireProxy::Rewrite> proxy,
                     const std::vector<std::string>& more) {
  compositor_ = std::make_unique<Compositor>(scale);
  input_ = std::make_unique<Input>(*compositor_);
  if (proxy) proxy_ = std::make_unique<WireProxy>(*compositor_, std::move(*proxy));
  std::vector<std::string> environment =
      proxy_ ? proxy_->Environment() : compositor_->Environment();
  environment.insert(environment.end(), more.begin(), more.end());
  program_ = std::make_unique<gui::Process>(std::vector<std::string>{program}, "", environment);
}

void Wayland::WaitForForm() {
  // Floating at its own size: until then the compositor may still be placing it.
  std::optional<Rect> found;
  gui::WaitUntil(
      [&] {
        found = compositor_->WaitForWindow("Form1", 0ms);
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
  input_->Move(compositor_->LayoutWidth() - 1, compositor_->LayoutHeight() - 1);
}

std::string Wayland::WaitForClientArea(bool carpet, Milliseconds timeout) {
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
          if (title != "Form1") box = title;
        }
        return box.has_value();
      },
      timeout);
  return box;
}

}  // namespace wl_test
