// What the tests of the program on Wayland share: a private sway with input devices, the program
// on it (through a wire proxy when a test rewrites the compositor's events), its main window
// found in the compositor's tree, and what its client area should show.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "session.h"
#include "wire_proxy.h"

namespace wl_test {

inline constexpr int kButtonMidX = gui::kButton.x + gui::kButton.width / 2;
inline constexpr int kButtonMidY = gui::kButton.y + gui::kButton.height / 2;
inline constexpr TRect kButtonRect{gui::kButton.x, gui::kButton.y,
                                   gui::kButton.x + gui::kButton.width,
                                   gui::kButton.y + gui::kButton.height};

// The client area as it should look at a scale: the background, the carpet in the paint area
// when drawn, and the button as got shows it (its look is compared with itself).
TRaster Expected(int scale, bool carpet, const TRaster& got, int width = gui::kClient.width,
                 int height = gui::kClient.height);

// Screenshots of weston, where a window shows in a libdecor frame or, without libdecor, in none.
// The top-left corner of the first button in a screenshot: a 75 x 25 ring of its border colour.
std::optional<std::pair<int, int>> FindButton(const TRaster& shot);
// Takes screenshots until one shows a button; where, or nothing after a while.
std::optional<std::pair<int, int>> WaitForButton(const Compositor& compositor, TRaster& shot);
// What is amiss with the client area at (x0, y0) of a screenshot, shown in a libdecor frame, or
// in none when framed is false. Empty when nothing is.
std::string NotFramed(const TRaster& shot, int x0, int y0, bool framed = true);

class Wayland : public ::testing::Test {
 protected:
  void Start(const char* program, int scale = 1);

  // The compositor with its input devices, and the program on it with more variables and its
  // arguments; through a wire proxy that rewrites the compositor's events with proxy when one is
  // given.
  void Launch(const char* program, int scale, std::optional<WireProxy::Rewrite> proxy = {},
              const std::vector<std::string>& more = {}, const std::vector<std::string>& args = {});

  // The main window, once it is shown at its own size and ready for input.
  void WaitForForm(const std::string& title = "Form1");

  // Clicks the button, then takes the pointer off the window: the compositor draws the cursor
  // into what the screenshots show.
  void ClickButton();

  // Waits until the client area shows the background, with the carpet when asked for.
  std::string WaitForClientArea(bool carpet, Milliseconds timeout = 10s);

  // The first window that is not the main one: the error box.
  std::optional<std::string> WaitForBox(Milliseconds timeout = 5s);

  std::unique_ptr<Compositor> compositor_;
  std::unique_ptr<Input> input_;
  std::unique_ptr<WireProxy> proxy_;
  std::unique_ptr<gui::Process> program_;
  Rect window_;
};

}  // namespace wl_test
