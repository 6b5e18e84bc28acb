// The carpet program's window on whichever back end the program would choose, without the
// component layer, for testing the back ends alike. A click on the button draws the carpet (or,
// with --figures, the edge figures; with --throw, it fails and the error box comes up; with
// --throw-long, the message is a line of 400,000 characters and then a hundred short lines)
// and then prints "click N". With either, the error box's answer is printed as "ok" or
// "cancel"; cancel ends the program.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "carpet/carpet.h"
#include "figures.h"
#include "forms/exit_codes.h"
#include "paint/canvas.h"
#include "platform/platform.h"

namespace {

constexpr TRect kPaintArea{9, 9, 512, 472};

class WindowCanvas final : public TCanvas {
 public:
  explicit WindowCanvas(platform::Window& window) : window_(window) {}

 protected:
  std::unique_ptr<TDeviceContext> CreateHandle() override {
    auto context = window_.CreateDeviceContext(kPaintArea);
    if (!context) throw std::runtime_error("no device context");
    return context;
  }

 private:
  platform::Window& window_;
};

// Far more than any screen shows, across and down.
std::string LongMessage() {
  std::string message = "the probe failed on purpose: " + std::string(400000, 'W');
  for (int i = 0; i < 100; ++i) message += "\nand more";
  return message;
}

void Print(const char* line) {
  std::puts(line);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  try {
    auto display = platform::OpenDisplay();
    TCanvas* canvas_of_window = nullptr;
    bool closed = false;
    auto window = display->OpenWindow({"Form1", 309, 186, 601, 483,
                                       [&] {
                                         if (canvas_of_window) canvas_of_window->FreeHandle();
                                       },
                                       [&] { closed = true; }});
    WindowCanvas canvas(*window);
    canvas_of_window = &canvas;
    int clicks = 0;
    auto button = window->AddButton({"Button1", 520, 8, 75, 25, [&] {
                                       if (mode == "--throw")
                                         throw std::runtime_error("the probe failed on purpose");
                                       if (mode == "--throw-long")
                                         throw std::runtime_error(LongMessage());
                                       if (mode == "--figures") {
                                         gui::DrawEdgeFigures(canvas);
                                       } else {
                                         carpet::DrawPress(canvas);
                                       }
                                       std::printf("click %d\n", ++clicks);
                                       std::fflush(stdout);
                                     }});
    window->Show();
    while (!closed) {
      try {
        display->HandleMessage();
      } catch (const std::exception& e) {
        const auto choice = window->ShowError("widget-probe", e.what());
        Print(choice == platform::ErrorChoice::kOk ? "ok" : "cancel");
        if (choice == platform::ErrorChoice::kCancel) return 0;
      }
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "widget-probe: %s\n", e.what());
    return kExitStartupError;
  }
}
