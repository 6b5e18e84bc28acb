// Drives a GUI program the way a user would, on a private X server: starts the server and the
// program, finds the program's windows, clicks, types, reads pixels, closes. Nothing here knows
// which toolkit the program uses, so the same driver serves any program that shows X windows.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "paint/graphics.h"
#include "paint/raster.h"

namespace gui {

using namespace std::chrono_literals;
using Milliseconds = std::chrono::milliseconds;

// An X window id.
using WindowId = unsigned long;

struct Geometry {
  int x = 0, y = 0;  // relative to the root window, or to the parent for Children()
  int width = 0, height = 0;
  bool operator==(const Geometry&) const = default;
};
// How a test failure shows one: "(x, y) width x height".
inline void PrintTo(const Geometry& g, std::ostream* out) {
  *out << "(" << g.x << ", " << g.y << ") " << g.width << " x " << g.height;
}

// Polls condition every few milliseconds until it holds or the time is up; returns its last value.
bool WaitUntil(const std::function<bool()>& condition, Milliseconds timeout);

// A private X server (Xvfb) that picks a free display number itself, so runs in parallel never
// clash. It has no window manager.
class XServer {
 public:
  // A screen of the given size and depth; options go to Xvfb as they are ("-cc", "5" for a
  // DirectColor default visual). Throws std::runtime_error when the server does not come up.
  explicit XServer(int width = 1280, int height = 1024, int depth = 24,
                   const std::vector<std::string>& options = {});
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& Display() const { return display_; }  // ":N"
  // Ends the server at once, as a crash would; every client loses its connection.
  void Kill();

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A program started with DISPLAY set, in a process group of its own; its stdout and stderr are
// kept in files that can be read at any time.
class Process {
 public:
  // An empty display starts the program with DISPLAY unset. The variables that name a window
  // system or a bus (WAYLAND_DISPLAY, XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS,
  // AT_SPI_BUS_ADDRESS) are never passed on from our own environment, only from environment,
  // which adds or replaces variables ("NAME=value"). Throws std::runtime_error when the program
  // cannot be started.
  Process(const std::vector<std::string>& argv, const std::string& display,
          const std::vector<std::string>& environment = {});
  ~Process();  // kills the process group if the program still runs
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // The exit code (128 + signal when a signal ended it), or nothing when it still runs after
  // timeout.
  std::optional<int> Wait(Milliseconds timeout);
  bool Running();
  pid_t Pid() const { return pid_; }
  std::string Stdout() const;
  std::string Stderr() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  std::string out_path_, err_path_;
};

// A window of our own laid over the screen, as another program's window would be.
class Overlay {
 public:
  ~Overlay();
  Overlay(const Overlay&) = delete;
  Overlay& operator=(const Overlay&) = delete;
  // Takes it away again, which exposes what it covered.
  void Unmap();

 private:
  friend class Client;
  Overlay(void* display, WindowId window) : display_(display), window_(window) {}
  void* display_;
  WindowId window_;
};

// A connection to the X server that looks at and acts on other programs' windows.
class Client {
 public:
  // Throws std::runtime_error when the display cannot be opened.
  explicit Client(const std::string& display);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The first viewable window anywhere in the tree with this title (_NET_WM_NAME, else
  // WM_NAME), once one appears.
  std::optional<WindowId> WaitForWindow(std::string_view title, Milliseconds timeout);
  // The first viewable window for which match holds, once one appears.
  std::optional<WindowId> WaitForWindow(const std::function<bool(WindowId)>& match,
                                        Milliseconds timeout);
  bool Exists(WindowId window);
  bool Viewable(WindowId window);

  // Properties. Text comes as its bytes; 32-bit properties (atoms, cardinals, windows) as a
  // list. Both are empty when the property is missing.
  std::string Title(WindowId window);
  std::string TextProperty(WindowId window, std::string_view name);
  std::vector<unsigned long> ListProperty(WindowId window, std::string_view name);
  std::string AtomName(unsigned long atom);
  std::optional<WindowId> TransientFor(WindowId window);
  // WM_NORMAL_HINTS: flags, and the window gravity when it is given.
  struct SizeHints {
    long flags = 0;
    int win_gravity = 0;
  };
  std::optional<SizeHints> NormalHints(WindowId window);
  // The WM_HINTS input field, when given.
  std::optional<bool> WantsInput(WindowId window);

  // Size and position relative to the root window.
  std::optional<Geometry> GetGeometry(WindowId window);
  // The mapped children, in stacking order, with positions relative to window.
  std::vector<std::pair<WindowId, Geometry>> Children(WindowId window);

  // Pointer and keyboard, as synthetic device input. Coordinates are relative to window.
  void MovePointer(WindowId window, int x, int y);
  void ButtonDown(int button = 1);
  void ButtonUp(int button = 1);
  void Click(WindowId window, int x, int y, int button = 1);
  // Keys by their X names, with modifiers: "space", "Return", "Escape", "Ctrl+c", "Shift+Tab";
  // "#54" is the key with that key code, whatever the layout writes on it.
  void KeyDown(std::string_view keys);
  void KeyUp(std::string_view keys);
  void PressKey(std::string_view keys);
  // Gives window the keyboard focus, as a window manager would; 0 gives it to no window.
  bool Focus(WindowId window);
  // The window with the keyboard focus; 0 for none (or the pointer's window).
  WindowId FocusedWindow();

  // The pixels of area (relative to window) as the screen shows them.
  std::optional<TRaster> Capture(WindowId window, const TRect& area);
  std::optional<TRaster> Capture(WindowId window);  // the whole window
  // Raster as the window's visual can show it: on a TrueColor visual, each channel cut to the
  // bits of its mask, as Capture reads them back; other visuals hold the colours themselves.
  std::optional<TRaster> AsShown(WindowId window, const TRaster& raster);

  // Asks the window to close, as a window manager's close button does.
  void SendDeleteWindow(WindowId window);
  // Sends a _NET_WM_PING as a window manager does; true when the answer comes back in time.
  bool Ping(WindowId window, Milliseconds timeout);
  // What other programs can do to a window: destroy it, or cut its owner's connection (xkill).
  void DestroyWindow(WindowId window);
  void KillClient(WindowId window);
  // Resizes the window, as a user dragging its frame would, and waits until it has the size.
  bool Resize(WindowId window, int width, int height);
  // Maps an override-redirect window over the root-relative rectangle and waits until it is up.
  std::unique_ptr<Overlay> MapOverlay(const Geometry& on_root, TColor color);

  // What the CLIPBOARD selection holds as UTF-8 text; nothing when no one offers it in time.
  std::optional<std::string> ReadClipboard(Milliseconds timeout);

  // Startup-notification messages sent to the root window from now on, as a launcher's
  // listener reads them; the next whole one ("remove: ID=..."), once it has come.
  void ListenForStartupMessages();
  std::optional<std::string> NextStartupMessage(Milliseconds timeout);

  WindowId Root();
  // Sets a 32-bit property of type CARDINAL, as a window manager sets _NET_WORKAREA on the root.
  void SetCardinals(WindowId window, std::string_view name, const std::vector<long>& values);
  // Divides the screen into these monitors (RandR 1.5), in place of the one it has; false when
  // the server cannot.
  bool SetMonitors(const std::vector<Geometry>& monitors);
  // Sets the screen's resources (RESOURCE_MANAGER on the root), as xrdb does: "Xft.dpi: 192\n".
  // Programs read them when they connect.
  void SetResources(std::string_view resources);

  // Gives the keyboard these layouts ("ru", "us,ru", as setxkbmap takes them) and locks the
  // group with this index, as switching layouts does. Throws std::runtime_error when the server
  // does not take them.
  void SetLayouts(const std::string& display, const std::string& layouts, int group = 0);

  // Waits until the server has done everything asked so far.
  void Sync();

 private:
  unsigned KeyCode(std::string_view name);
  void Keys(std::string_view keys, bool down);

  void* display_ = nullptr;
};

// Writes raster as a PNG; returns an empty string on success, otherwise what went wrong.
std::string SavePng(const TRaster& raster, const std::string& path);

}  // namespace gui
