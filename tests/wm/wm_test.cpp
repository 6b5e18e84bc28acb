// The carpet program under a window manager (openbox), as it meets it on a desktop: where the
// frame goes, closing from the window manager, minimising and restoring, the error box over the
// window, and the keyboard focus on activation.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fixture.h"

// After the test headers: Xlib defines macros (None, Bool) that clash with their names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace gui {
namespace {

const int kButtonMidX = kButton.x + kButton.width / 2, kButtonMidY = kButton.y + kButton.height / 2;
constexpr TRect kButtonRect{kButton.x, kButton.y, kButton.x + kButton.width,
                            kButton.y + kButton.height};

// openbox reads this instead of any rc.xml on the machine.
constexpr const char* kOpenboxConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
</openbox_config>
)";

// A directory of our own under /tmp, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string path = "/tmp/wm-test-XXXXXX";
    if (!mkdtemp(path.data())) throw std::runtime_error("cannot create a temporary directory");
    path_ = path;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// What the tests do to windows beyond the driver: the window manager's frames, the root's
// properties and the client messages a pager or taskbar sends.
class Desktop {
 public:
  explicit Desktop(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (!display_) throw std::runtime_error("cannot open display " + display);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // windows may vanish
  }
  ~Desktop() { XCloseDisplay(display_); }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  WindowId Root() const { return DefaultRootWindow(display_); }

  // The window manager's window that holds window: its ancestor just below the root.
  std::optional<WindowId> Frame(WindowId window) {
    for (;;) {
      ::Window root, parent, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return std::nullopt;
      if (children) XFree(children);
      if (parent == root) return window;
      window = parent;
    }
  }
  // The outer corner (border included) and size, relative to the parent; with with_border, the
  // size takes in the border too.
  std::optional<Geometry> OuterGeometry(WindowId window, bool with_border = false) {
    ::Window root;
    int x, y;
    unsigned width, height, border, depth;
    if (!XGetGeometry(display_, window, &root, &x, &y, &width, &height, &border, &depth)) {
      return std::nullopt;
    }
    const int b = with_border ? 2 * static_cast<int>(border) : 0;
    return Geometry{x, y, static_cast<int>(width) + b, static_cast<int>(height) + b};
  }
  // The root's mapped children, bottom first.
  std::vector<WindowId> TopLevels() {
    std::vector<WindowId> result;
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, Root(), &root, &parent, &children, &count)) return result;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable) {
        result.push_back(children[i]);
      }
    }
    if (children) XFree(children);
    return result;
  }

  // A client message about window to the root, where the window manager listens.
  void SendToRoot(WindowId window, const char* type, std::vector<long> data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, type, False);
    event.xclient.format = 32;
    for (std::size_t i = 0; i < data.size() && i < 5; ++i) event.xclient.data.l[i] = data[i];
    XSendEvent(display_, Root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display_, False);
  }
  void Iconify(WindowId window) { SendToRoot(window, "WM_CHANGE_STATE", {IconicState}); }
  // As a pager or taskbar asks (source 2), which the window manager obeys without second thoughts.
  void Activate(WindowId window) { SendToRoot(window, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0}); }

  // A plain managed window of our own, as another program's would be.
  WindowId MapOtherWindow() {
    const WindowId window = XCreateSimpleWindow(display_, Root(), 0, 0, 200, 100, 0, 0, 0);
    XStoreName(display_, window, "Other");
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(display_, window, &hints);
    XMapWindow(display_, window);
    XSync(display_, False);
    return window;
  }

  // Whether window is inside ancestor, or ancestor itself.
  bool Within(WindowId window, WindowId ancestor) {
    while (window != None && window != Root()) {
      if (window == ancestor) return true;
      ::Window root, parent, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return false;
      if (children) XFree(children);
      window = parent;
    }
    return false;
  }

 private:
  Display* display_;
};

// A private X server with openbox running on it, and the program started once openbox manages
// the screen. Members go in reverse order: program, window manager, clients, server.
class UnderWindowManager : public ::testing::Test {
 protected:
  void Start(const char* program = CARPET_PROGRAM, int screen_width = 1280,
             int screen_height = 1024) {
    ASSERT_EQ(std::string_view(OPENBOX).find("NOTFOUND"), std::string_view::npos)
        << "openbox is not installed (Debian package openbox)";
    server_ = std::make_unique<XServer>(screen_width, screen_height);
    client_ = std::make_unique<Client>(server_->Display());
    desktop_ = std::make_unique<Desktop>(server_->Display());

    const auto openbox = config_.Path() / "openbox";
    std::filesystem::create_directories(openbox);
    std::ofstream(openbox / "rc.xml") << kOpenboxConfig;
    const std::string home = config_.Path().string();
    wm_ = std::make_unique<Process>(
        std::vector<std::string>{OPENBOX, "--sm-disable", "--config-file", openbox / "rc.xml"},
        server_->Display(),
        std::vector<std::string>{"XDG_CONFIG_HOME=" + home, "XDG_CONFIG_DIRS=" + home,
                                 "XDG_CACHE_HOME=" + home, "XDG_DATA_HOME=" + home});
    // openbox names its check window on the root as soon as it owns the screen, but a window
    // mapped before it has read its configuration is lost (never managed, never shown), whatever
    // program maps it. It sets _NET_WORKAREA after that, so the tests wait for both.
    ASSERT_TRUE(WaitUntil(
        [&] {
          const auto check = client().ListProperty(desktop().Root(), "_NET_SUPPORTING_WM_CHECK");
          return check.size() == 1 &&
                 client().ListProperty(check[0], "_NET_SUPPORTING_WM_CHECK") == check &&
                 !client().ListProperty(desktop().Root(), "_NET_WORKAREA").empty();
        },
        10s))
        << "openbox did not take the screen; stderr: " << wm_->Stderr();

    program_ = std::make_unique<Process>(std::vector<std::string>{program}, server_->Display());
    const auto found = client().WaitForWindow("Form1", 10s);
    ASSERT_TRUE(found) << "no window; stderr: " << program_->Stderr();
    window_ = *found;
  }

  void TearDown() override {
    program_.reset();
    wm_.reset();
    desktop_.reset();
    client_.reset();
    server_.reset();
  }

  Client& client() { return *client_; }
  Desktop& desktop() { return *desktop_; }
  Process& program() { return *program_; }
  void Press() { client().Click(window_, kButtonMidX, kButtonMidY); }
  std::string WaitForPaintArea(const TRaster& want) {
    return WaitForPicture(client(), window_, kPaintArea, want);
  }
  unsigned long WmState(WindowId window) {
    const auto state = client().ListProperty(window, "WM_STATE");
    return state.empty() ? WithdrawnState : state[0];
  }
  bool HasFocus(WindowId window) { return desktop().Within(client().FocusedWindow(), window); }

  TempDir config_;
  std::unique_ptr<XServer> server_;
  std::unique_ptr<Client> client_;
  std::unique_ptr<Desktop> desktop_;
  std::unique_ptr<Process> wm_;
  std::unique_ptr<Process> program_;
  WindowId window_ = 0;
};

TEST_F(UnderWindowManager, TheFrameGoesWhereTheWindowAsksAndTheClientAreaKeepsItsSize) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const auto frame = desktop().Frame(window_);
  ASSERT_TRUE(frame);
  ASSERT_NE(*frame, window_) << "openbox did not reparent the window";
  std::optional<Geometry> outer;
  EXPECT_TRUE(WaitUntil(
      [&] {
        outer = desktop().OuterGeometry(*frame);
        return outer && outer->x == kClient.x && outer->y == kClient.y;
      },
      5s))
      << "frame at " << (outer ? outer->x : -1) << "," << (outer ? outer->y : -1);
  const auto inner = client().GetGeometry(window_);
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->width, kClient.width);
  EXPECT_EQ(inner->height, kClient.height);
  // The frame really decorates it: the client area sits inside, below a title bar.
  EXPECT_GT(inner->y, kClient.y);
}

// On a screen too small for the designed place, the frame moves by the least amount that brings
// it inside the work area, its top-left corner first, once the window manager has told how big
// the frame is; the client area keeps its size.
struct ScreenCase {
  const char* name;
  int width, height;
};
void PrintTo(const ScreenCase& c, std::ostream* out) {
  *out << c.name;
}

class UnderWindowManagerOnScreens : public UnderWindowManager,
                                    public ::testing::WithParamInterface<ScreenCase> {};

INSTANTIATE_TEST_SUITE_P(Screens, UnderWindowManagerOnScreens,
                         ::testing::Values(ScreenCase{"Screen1280x1024", 1280, 1024},
                                           ScreenCase{"Screen800x600", 800, 600},
                                           ScreenCase{"Screen640x480", 640, 480}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(UnderWindowManagerOnScreens, TheFrameMovesInsideTheWorkArea) {
  ASSERT_NO_FATAL_FAILURE(Start(CARPET_PROGRAM, GetParam().width, GetParam().height));
  const auto area = client().ListProperty(desktop().Root(), "_NET_WORKAREA");
  ASSERT_GE(area.size(), 4u);
  const int area_left = static_cast<int>(area[0]), area_top = static_cast<int>(area[1]);
  const int area_right = area_left + static_cast<int>(area[2]);
  const int area_bottom = area_top + static_cast<int>(area[3]);
  const auto frame = desktop().Frame(window_);
  ASSERT_TRUE(frame);
  ASSERT_NE(*frame, window_) << "openbox did not reparent the window";

  std::optional<Geometry> outer;
  int want_x = 0, want_y = 0;
  EXPECT_TRUE(WaitUntil(
      [&] {
        outer = desktop().OuterGeometry(*frame, true);
        if (!outer) return false;
        want_x = std::max(area_left, std::min(kClient.x, area_right - outer->width));
        want_y = std::max(area_top, std::min(kClient.y, area_bottom - outer->height));
        return outer->x == want_x && outer->y == want_y;
      },
      5s))
      << "frame " << (outer ? outer->width : -1) << "x" << (outer ? outer->height : -1) << " at "
      << (outer ? outer->x : -1) << "," << (outer ? outer->y : -1) << ", expected " << want_x << ","
      << want_y;
  if (GetParam().width >= 1280) {
    EXPECT_EQ(std::pair(want_x, want_y), std::pair(309, 186));
  }
  // Inside the work area wherever it fits; the client area keeps its size and its top-left
  // corner is on the screen.
  if (outer->height <= area_bottom - area_top) {
    EXPECT_LE(outer->y + outer->height, area_bottom);
  }
  EXPECT_LE(outer->x + outer->width, area_right);
  const auto inner = client().GetGeometry(window_);
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->width, kClient.width);
  EXPECT_EQ(inner->height, kClient.height);
  EXPECT_GE(inner->x, 0);
  EXPECT_GE(inner->y, 0);
  EXPECT_LT(inner->y, GetParam().height);
  std::printf("screen %dx%d: frame %dx%d at (%d, %d), client at (%d, %d)\n", GetParam().width,
              GetParam().height, outer->width, outer->height, outer->x, outer->y, inner->x,
              inner->y);
}

TEST_F(UnderWindowManager, TheWindowManagersCloseEndsTheProgramWithExitCodeZero) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(std::string_view(WMCTRL).find("NOTFOUND"), std::string_view::npos)
      << "wmctrl is not installed (Debian package wmctrl)";
  Process wmctrl({WMCTRL, "-c", "Form1"}, server_->Display());
  ASSERT_EQ(wmctrl.Wait(5s), std::optional<int>(0)) << wmctrl.Stderr();
  EXPECT_EQ(program().Wait(5s), std::optional<int>(0)) << program().Stderr();
}

TEST_F(UnderWindowManager, MinimiseAndRestoreWipeThePictureAndAPressDrawsItAgain) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Press();
  ASSERT_EQ(WaitForPaintArea(CarpetPicture()), "");
  const auto button = client().Capture(window_, kButtonRect);
  ASSERT_TRUE(button);

  desktop().Iconify(window_);
  ASSERT_TRUE(WaitUntil([&] { return WmState(window_) == IconicState; }, 5s));
  EXPECT_FALSE(client().Viewable(window_));
  EXPECT_TRUE(program().Running());

  desktop().Activate(window_);
  ASSERT_TRUE(
      WaitUntil([&] { return WmState(window_) == NormalState && client().Viewable(window_); }, 5s));
  EXPECT_EQ(WaitForPaintArea(Plain(503, 463)), "");
  EXPECT_EQ(WaitForPicture(client(), window_, kButtonRect, *button), "") << "button not repainted";

  Press();
  EXPECT_EQ(WaitForPaintArea(CarpetPicture()), "");
}

TEST_F(UnderWindowManager, TheErrorBoxBelongsToTheWindowAndStaysAboveIt) {
  ASSERT_NO_FATAL_FAILURE(Start(NODC_PROGRAM));
  Press();
  const auto box =
      client().WaitForWindow([&](WindowId w) { return client().TransientFor(w) == window_; }, 5s);
  ASSERT_TRUE(box) << "no error box; stderr: " << program().Stderr();
  const auto box_frame = desktop().Frame(*box), window_frame = desktop().Frame(window_);
  ASSERT_TRUE(box_frame && window_frame);
  ASSERT_NE(*box_frame, *window_frame);

  // Above it in the window manager's list and on the screen, also once the window is activated.
  auto above = [&] {
    const auto stacking = client().ListProperty(desktop().Root(), "_NET_CLIENT_LIST_STACKING");
    const auto b = std::find(stacking.begin(), stacking.end(), *box);
    const auto w = std::find(stacking.begin(), stacking.end(), window_);
    const auto top = desktop().TopLevels();
    const auto bf = std::find(top.begin(), top.end(), *box_frame);
    const auto wf = std::find(top.begin(), top.end(), *window_frame);
    return b != stacking.end() && w != stacking.end() && b > w && bf != top.end() &&
           wf != top.end() && bf > wf;
  };
  EXPECT_TRUE(WaitUntil(above, 5s));
  desktop().Activate(window_);
  client().Sync();
  EXPECT_TRUE(WaitUntil(above, 1s));
  EXPECT_TRUE(above());
}

TEST_F(UnderWindowManager, ActivationGivesTheWindowTheKeyboardSoSpacePressesTheButton) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // Another window takes the focus first, so that only the activation can bring it back.
  const WindowId other = desktop().MapOtherWindow();
  ASSERT_TRUE(WaitUntil([&] { return HasFocus(other); }, 5s));

  desktop().Activate(window_);
  ASSERT_TRUE(WaitUntil([&] { return HasFocus(window_); }, 5s));
  client().PressKey("space");
  EXPECT_EQ(WaitForPaintArea(CarpetPicture()), "");
}

}  // namespace
}  // namespace gui
