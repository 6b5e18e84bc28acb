/*
 * Runs a program on an X server of its own and plays its user. XServer starts Xvfb and learns the
 * display number over a pipe; Process runs the program there with its output in temporary files;
 * Client opens a separate connection, finds windows, fakes pointer and key input through XTEST,
 * and reads properties and pixels back. Faked input ends with a sync, so the server has taken it
 * when the method returns, but the program may react later, which is why outcomes are polled with
 * WaitUntil. Client also silences X errors for the whole process, so a failed request shows only
 * in what a method returns.
 */
#include "driver.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "png_writer.h"
#include "spawn_program.h"

namespace gui {

namespace {

using Clock = std::chrono::steady_clock;

::Display* X(void* display) {
  return static_cast<::Display*>(display);
}

// Reads errno, so it has to be called right after the call that failed, before another one can
// overwrite it.
std::string SystemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Windows may vanish while we look at them (the program exits); requests about them then fail,
// which is an answer, not a reason to stop the test.
int IgnoreXError(::Display*, XErrorEvent*) {
  // Xlib's default handler would end the process here. The value returned is ignored.
  return 0;
}

// Creates an empty file and keeps only its name; whoever calls this has to remove the file.
std::string MakeTempFile(const char* tag) {
  std::string path = std::string("/tmp/gui-") + tag + "-XXXXXX";
  // mkstemp writes the name it chose over the X's, so it needs the string's own buffer.
  const int fd = mkstemp(path.data());
  if (fd < 0) throw std::runtime_error(SystemError("cannot create a temporary file"));
  close(fd);
  return path;
}

// Gives what the file holds at this moment, and an empty string when it cannot be opened.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits for pid up to timeout; its status, or nothing if it still runs.
std::optional<int> WaitPid(pid_t pid, Milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // A death by signal is told as shells tell it, 128 plus the signal's number: SIGKILL, which
      // is 9, gives 137.
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    }
    // No such child, for instance because it has been reaped already: no status can come any more,
    // so waiting on would be pointless. An interrupted call is simply repeated.
    if (r < 0 && errno != EINTR) return -1;
    // Looked at only after waitpid, so that a timeout of zero still asks once; Process::Running
    // relies on that.
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(2ms);
  }
}

}  // namespace

bool WaitUntil(const std::function<bool()>& condition, Milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    // Asked once more at the deadline, since a slow condition may have come true after it looked.
    // A zero timeout thus evaluates a false condition twice, so conditions must bear being called
    // again.
    if (Clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(5ms);
  }
}

XServer::XServer(int width, int height, int depth, const std::vector<std::string>& options) {
  int fds[2];
  // Close-on-exec keeps both ends out of other programs that are started meanwhile; the server
  // gets the write end through inherit below.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(SystemError("pipe"));
  const std::string log = MakeTempFile("xvfb");
  const std::string fd_text = std::to_string(fds[1]);
  const std::string screen =
      std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  // With -displayfd the server picks a free display number by itself, so servers started side by
  // side do not collide.
  std::vector<std::string> argv = {"Xvfb", "-displayfd", fd_text,     "-screen",
                                   "0",    screen,       "-nolisten", "tcp"};
  argv.insert(argv.end(), options.begin(), options.end());
  // The server writes its display number to this end of the pipe once it accepts clients.
  try {
    pid_ = Spawn(argv, {.stdout_path = log, .stderr_path = log, .inherit = {fds[1]}});
  } catch (...) {
    close(fds[0]);
    close(fds[1]);
    std::remove(log.c_str());
    throw;
  }
  // Our copy of the write end has to go, or read would never report the end of the pipe if the
  // server died.
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  const auto deadline = Clock::now() + 20s;
  // The number may come in pieces, and the newline tells that it is whole. Polling in steps of 100
  // ms keeps the deadline in force while nothing arrives.
  while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[32];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    kill(pid_, SIGKILL);
    // The server is reaped before its log is read, so that the message holds everything it wrote.
    WaitPid(pid_, 5s);
    const std::string output = ReadFile(log);
    std::remove(log.c_str());
    throw std::runtime_error("Xvfb did not start: " + output);
  }
  // The server writes on through its open descriptor; only the name goes.
  std::remove(log.c_str());
  // "99" and a newline become ":99".
  display_ = ":" + number.substr(0, number.find('\n'));
}

XServer::~XServer() {
  // After Kill there is nothing left to end. Otherwise the server is asked to stop first and
  // killed only when it has not ended within five seconds.
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);
  if (!WaitPid(pid_, 5s)) Kill();
}

// Ends the server without warning, so its clients lose their connections. Clearing pid_ keeps a
// second call, and the destructor, from signalling a number that another process may have by then.
void XServer::Kill() {
  if (pid_ < 0) return;
  kill(pid_, SIGKILL);
  WaitPid(pid_, 5s);
  pid_ = -1;
}

Process::Process(const std::vector<std::string>& argv, const std::string& display,
                 const std::vector<std::string>& overrides) {
  if (argv.empty()) throw std::runtime_error("no program to start");
  out_path_ = MakeTempFile("out");
  err_path_ = MakeTempFile("err");
  std::vector<std::string> set = overrides;
  if (!display.empty()) set.push_back("DISPLAY=" + display);
  // The program sees only the servers it is given: a Wayland session of the developer's own
  // would otherwise win the choice of back end, and the session's bus (named, or found in the
  // runtime directory) would put the program before the developer's screen reader.
  try {
    pid_ = Spawn(argv, {.environment = Environment(
                            set, {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR",
                                  "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"}),
                        .stdout_path = out_path_,
                        .stderr_path = err_path_,
                        .own_process_group = true});
  } catch (...) {
    // A constructor that throws gets no destructor call, so the files are removed here.
    std::remove(out_path_.c_str());
    std::remove(err_path_.c_str());
    throw;
  }
}

Process::~Process() {
  // A stored exit code means that the process has been reaped and its number may be in use again,
  // so no signal is sent then.
  if (pid_ > 0 && !exit_code_) {
    // The negative number addresses the process group, so that what the program started goes with
    // it.
    kill(-pid_, SIGKILL);
    WaitPid(pid_, 5s);
  }
  std::remove(out_path_.c_str());
  std::remove(err_path_.c_str());
}

std::optional<int> Process::Wait(Milliseconds timeout) {
  // The system hands out an exit status once, so it is kept; after that each call answers from
  // here without waiting.
  if (!exit_code_) exit_code_ = WaitPid(pid_, timeout);
  return exit_code_;
}

bool Process::Running() {
  // Reaps the program if it has ended; the exit code stays stored for a later Wait.
  return !Wait(0ms);
}

std::string Process::Stdout() const {
  // Read anew at each call, so it can also be asked while the program still runs.
  return ReadFile(out_path_);
}
std::string Process::Stderr() const {
  return ReadFile(err_path_);
}

// Works through the connection of the Client that made it, so an overlay has to be gone before
// that Client is.
Overlay::~Overlay() {
  XDestroyWindow(X(display_), window_);
  XSync(X(display_), False);
}

void Overlay::Unmap() {
  XUnmapWindow(X(display_), window_);
  XSync(X(display_), False);
}

Client::Client(const std::string& display) {
  // Holds for the whole process, including connections opened elsewhere in it.
  XSetErrorHandler(IgnoreXError);
  display_ = XOpenDisplay(display.c_str());
  if (!display_) throw std::runtime_error("cannot open display " + display);
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(X(display_), &event_base, &error_base, &major, &minor)) {
    // The destructor does not run after a throw, so the connection is closed by hand.
    XCloseDisplay(X(display_));
    throw std::runtime_error("the X server on " + display + " has no XTEST extension");
  }
}

Client::~Client() {
  XCloseDisplay(X(display_));
}

void Client::Sync() {
  // Waits until the server has handled all requests sent so far. False keeps the events in the
  // queue, where other methods look for them later.
  XSync(X(display_), False);
}

WindowId Client::Root() {
  return DefaultRootWindow(X(display_));
}

void Client::SetCardinals(WindowId window, std::string_view name, const std::vector<long>& values) {
  const Atom property = XInternAtom(X(display_), std::string(name).c_str(), False);
  // For format 32 Xlib reads an array of long, even where long has 64 bits, hence the type of
  // values.
  XChangeProperty(X(display_), window, property, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values.data()),
                  static_cast<int>(values.size()));
  XSync(X(display_), False);
}

bool Client::SetMonitors(const std::vector<Geometry>& monitors) {
  Display* display = X(display_);
  const ::Window root = DefaultRootWindow(display);
  int event_base, error_base, major = 0, minor = 0;
  // Monitors can be set from RandR 1.5 on; with an older server, or none of it, the answer is
  // false and nothing has been changed.
  if (!XRRQueryExtension(display, &event_base, &error_base) ||
      !XRRQueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 5)) {
    return false;
  }
  XRRScreenResources* resources = XRRGetScreenResources(display, root);
  if (!resources) return false;
  const RROutput output = resources->noutput > 0 ? resources->outputs[0] : None;
  XRRFreeScreenResources(resources);
  if (output == None) return false;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    // The first one takes the screen's output, which drops the monitor the server made for it;
    // the others have none, as `xrandr --setmonitor NAME GEOMETRY none` makes them.
    XRRMonitorInfo* monitor = XRRAllocateMonitor(display, i == 0 ? 1 : 0);
    const std::string name = "TEST-" + std::to_string(i);
    monitor->name = XInternAtom(display, name.c_str(), False);
    monitor->x = monitors[i].x;
    monitor->y = monitors[i].y;
    monitor->width = monitors[i].width;
    monitor->height = monitors[i].height;
    // The size in millimetres, at four pixels to one: 1920 pixels make 480 mm, close to 100 dots
    // per inch.
    monitor->mwidth = monitors[i].width / 4;
    monitor->mheight = monitors[i].height / 4;
    if (i == 0) monitor->outputs[0] = output;
    XRRSetMonitor(display, root, monitor);
    XRRFreeMonitors(monitor);
  }
  XSync(display, False);
  int count = 0;
  XRRMonitorInfo* set = XRRGetMonitors(display, root, True, &count);
  if (set) XRRFreeMonitors(set);
  // A refused request would raise an X error, which is ignored here, so success is judged by what
  // the server lists afterwards: as many monitors as were asked for.
  return count == static_cast<int>(monitors.size());
}

void Client::SetResources(std::string_view resources) {
  // Replaces all resources at once. Xlib fetches this property when a connection is opened, so a
  // program has to be started afterwards for Xlib to hand it the new ones.
  XChangeProperty(X(display_), DefaultRootWindow(X(display_)), XA_RESOURCE_MANAGER, XA_STRING, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(resources.data()),
                  static_cast<int>(resources.size()));
  XSync(X(display_), False);
}

bool Client::Exists(WindowId window) {
  XWindowAttributes attributes;
  // For a window that is gone the request fails, and zero is the answer.
  return XGetWindowAttributes(X(display_), window, &attributes) != 0;
}

bool Client::Viewable(WindowId window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(X(display_), window, &attributes) != 0 &&
         attributes.map_state == IsViewable;
}

std::optional<WindowId> Client::WaitForWindow(const std::function<bool(WindowId)>& match,
                                              Milliseconds timeout) {
  std::optional<WindowId> found;
  // Goes depth first and tries a window before its children, so of nested matches the outer one
  // wins. The whole tree is searched because a window manager puts a program's window inside a
  // frame of its own.
  std::function<bool(::Window)> search = [&](::Window window) {
    if (Viewable(window) && match(window)) {
      found = window;
      return true;
    }
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    // The window may have vanished since its parent listed it; the search then goes on with its
    // siblings.
    if (!XQueryTree(X(display_), window, &root, &parent, &children, &count)) return false;
    bool done = false;
    for (unsigned i = 0; i < count && !done; ++i) done = search(children[i]);
    if (children) XFree(children);
    return done;
  };
  const ::Window root = DefaultRootWindow(X(display_));
  // Each try walks the tree from the root again, since windows come and go in between.
  WaitUntil([&] { return search(root); }, timeout);
  return found;
}

std::optional<WindowId> Client::WaitForWindow(std::string_view title, Milliseconds timeout) {
  return WaitForWindow([&](WindowId window) { return Title(window) == title; }, timeout);
}

std::string Client::TextProperty(WindowId window, std::string_view name) {
  const Atom property = XInternAtom(X(display_), std::string(name).c_str(), False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string text;
  // A property that is not set also gives Success, but with format 0, so it is the format that
  // tells. Missing, empty and non-text properties all come out as an empty string.
  if (XGetWindowProperty(X(display_), window, property, 0, 1 << 22, False, AnyPropertyType, &type,
                         &format, &count, &after, &data) == Success &&
      data && format == 8) {
    text.assign(reinterpret_cast<char*>(data), count);
  }
  if (data) XFree(data);
  return text;
}

std::vector<unsigned long> Client::ListProperty(WindowId window, std::string_view name) {
  const Atom property = XInternAtom(X(display_), std::string(name).c_str(), False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  // Up to 4 Mi items (16 MiB): an icon of several sizes runs to about 90,000.
  if (XGetWindowProperty(X(display_), window, property, 0, 1 << 22, False, AnyPropertyType, &type,
                         &format, &count, &after, &data) == Success &&
      data && format == 32) {
    // Xlib hands 32-bit items over as longs.
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    values.assign(items, items + count);
  }
  if (data) XFree(data);
  return values;
}

std::string Client::AtomName(unsigned long atom) {
  char* name = XGetAtomName(X(display_), atom);
  std::string text = name ? name : "";
  if (name) XFree(name);
  return text;
}

std::string Client::Title(WindowId window) {
  // The newer property, in UTF-8, goes first; WM_NAME serves programs that set only that one.
  std::string title = TextProperty(window, "_NET_WM_NAME");
  return title.empty() ? TextProperty(window, "WM_NAME") : title;
}

std::optional<WindowId> Client::TransientFor(WindowId window) {
  ::Window owner = None;
  if (!XGetTransientForHint(X(display_), window, &owner) || owner == None) return std::nullopt;
  return owner;
}

std::optional<Client::SizeHints> Client::NormalHints(WindowId window) {
  XSizeHints hints{};
  long supplied = 0;
  if (!XGetWMNormalHints(X(display_), window, &hints, &supplied)) return std::nullopt;
  // The flags go along because they say which fields the program has set; without the gravity flag
  // the gravity means nothing.
  return SizeHints{hints.flags, hints.win_gravity};
}

std::optional<bool> Client::WantsInput(WindowId window) {
  XWMHints* hints = XGetWMHints(X(display_), window);
  if (!hints) return std::nullopt;
  std::optional<bool> input;
  // Three answers are possible: nothing when there are no hints or they leave input open,
  // otherwise the program's yes or no.
  if (hints->flags & InputHint) input = hints->input != False;
  XFree(hints);
  return input;
}

std::optional<Geometry> Client::GetGeometry(WindowId window) {
  ::Window root, child;
  int x, y;
  unsigned width, height, border, depth;
  if (!XGetGeometry(X(display_), window, &root, &x, &y, &width, &height, &border, &depth)) {
    return std::nullopt;
  }
  // XGetGeometry gives the place within the parent, which may be a window manager's frame.
  // Translating the window's own corner gives its place on the root: at 4,24 inside a borderless
  // frame at 100,50 it is 104,74.
  if (!XTranslateCoordinates(X(display_), window, root, 0, 0, &x, &y, &child)) {
    return std::nullopt;
  }
  return Geometry{x, y, static_cast<int>(width), static_cast<int>(height)};
}

// Positions here are relative to the given window, not to the root as in GetGeometry. Unmapped
// children, and any that vanish meanwhile, are left out.
std::vector<std::pair<WindowId, Geometry>> Client::Children(WindowId window) {
  std::vector<std::pair<WindowId, Geometry>> result;
  ::Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(X(display_), window, &root, &parent, &children, &count)) return result;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(X(display_), children[i], &a) && a.map_state != IsUnmapped) {
      result.push_back({children[i], Geometry{a.x, a.y, a.width, a.height}});
    }
  }
  if (children) XFree(children);
  return result;
}

void Client::MovePointer(WindowId window, int x, int y) {
  const ::Window root = DefaultRootWindow(X(display_));
  ::Window child;
  int root_x = x, root_y = y;
  // XTEST moves the pointer in root coordinates: 10,5 in a window at 100,50 becomes 110,55.
  XTranslateCoordinates(X(display_), window, root, x, y, &root_x, &root_y, &child);
  XTestFakeMotionEvent(X(display_), DefaultScreen(X(display_)), root_x, root_y, CurrentTime);
  Sync();
}

void Client::ButtonDown(int button) {
  XTestFakeButtonEvent(X(display_), static_cast<unsigned>(button), True, CurrentTime);
  Sync();
}

void Client::ButtonUp(int button) {
  XTestFakeButtonEvent(X(display_), static_cast<unsigned>(button), False, CurrentTime);
  Sync();
}

void Client::Click(WindowId window, int x, int y, int button) {
  // A faked button event has no position of its own and happens where the pointer is, so the move
  // comes first.
  MovePointer(window, x, y);
  ButtonDown(button);
  ButtonUp(button);
}

unsigned Client::KeyCode(std::string_view name) {
  // A key by its number, whatever the layout: "#38" is keycode 38.
  if (name.size() > 1 && name[0] == '#')
    return static_cast<unsigned>(std::stoul(std::string(name.substr(1))));
  std::string key(name);
  if (key == "Ctrl") key = "Control_L";
  if (key == "Shift") key = "Shift_L";
  if (key == "Alt") key = "Alt_L";
  const KeySym keysym = XStringToKeysym(key.c_str());
  const unsigned code = keysym == NoSymbol ? 0 : XKeysymToKeycode(X(display_), keysym);
  // Both an unknown name and a keysym that no key bears end up as 0. Throwing keeps a mistyped key
  // in a test from passing as one that had no effect.
  if (code == 0) throw std::runtime_error("no key for \"" + key + "\"");
  return code;
}

void Client::Keys(std::string_view keys, bool down) {
  // All names are turned into codes before the first event is sent, so an unknown one throws with
  // no key left down. "Ctrl+Shift+Tab" gives three codes, pressed in that order and released from
  // Tab back to Ctrl.
  std::vector<unsigned> codes;
  for (;;) {
    const auto plus = keys.find('+', 1);  // "+" alone, or "Ctrl++", names the plus key
    codes.push_back(KeyCode(keys.substr(0, plus)));
    if (plus == std::string_view::npos) break;
    keys.remove_prefix(plus + 1);
  }
  // Modifiers go down first and come up last.
  if (down) {
    for (unsigned code : codes) XTestFakeKeyEvent(X(display_), code, True, CurrentTime);
  } else {
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
      XTestFakeKeyEvent(X(display_), *it, False, CurrentTime);
    }
  }
  Sync();
}

void Client::SetLayouts(const std::string& display, const std::string& layouts, int group) {
  const pid_t pid = Spawn({"setxkbmap", "-display", display, "-layout", layouts}, SpawnOptions{});
  int status = 0;
  // The tool must have finished before the group is locked below, since the group is chosen among
  // the layouts it loads.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("setxkbmap refused the layouts " + layouts);
  }
  // Groups count from 0: with the layouts "us,de", group 1 is de.
  if (!XkbLockGroup(X(display_), XkbUseCoreKbd, static_cast<unsigned>(group))) {
    throw std::runtime_error("the server has no XKB to lock a group with");
  }
  Sync();
}

void Client::KeyDown(std::string_view keys) {
  // The keys stay down until KeyUp gets the same names, so clicks can be made in between with a
  // modifier held.
  Keys(keys, true);
}
void Client::KeyUp(std::string_view keys) {
  Keys(keys, false);
}

void Client::PressKey(std::string_view keys) {
  Keys(keys, true);
  Keys(keys, false);
}

bool Client::Focus(WindowId window) {
  if (window == None) {
    // With the focus on no window the server discards what is typed.
    XSetInputFocus(X(display_), None, RevertToNone, CurrentTime);
    Sync();
    return true;
  }
  // The server refuses the focus to a window that is not viewable, so one that is just being
  // mapped gets time to appear.
  if (!WaitUntil([&] { return Viewable(window); }, 5s)) return false;
  XSetInputFocus(X(display_), window, RevertToPointerRoot, CurrentTime);
  Sync();
  ::Window focus;
  int revert;
  // A refusal would be silent, so the server is asked who has the focus. The answer is also false
  // when it has already moved on to another window.
  XGetInputFocus(X(display_), &focus, &revert);
  return focus == window;
}

WindowId Client::FocusedWindow() {
  ::Window focus = None;
  int revert;
  XGetInputFocus(X(display_), &focus, &revert);
  // PointerRoot means that the focus follows the pointer; as it names no window, it is told as
  // none.
  return focus == PointerRoot ? None : focus;
}

std::optional<TRaster> Client::Capture(WindowId window, const TRect& area) {
  const int width = area.Right - area.Left, height = area.Bottom - area.Top;
  if (width <= 0 || height <= 0) return std::nullopt;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(X(display_), window, &attributes)) return std::nullopt;
  // The area has to lie within the window, and a window on the screen has to show it there;
  // otherwise the server refuses and the result is empty.
  XImage* image = XGetImage(X(display_), window, area.Left, area.Top, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  const Visual* visual = attributes.visual;
  auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint32_t {
    // Scales a channel of any width to 0..255. With a red mask of 0xF800 the shift is 11 and max
    // is 31, so a red of 16 becomes 16 * 255 / 31 = 131.
    const int shift = std::countr_zero(mask);
    const unsigned long max = mask >> shift;
    return static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255 / max);
  };
  // Other visuals than TrueColor show a pixel as the colour the window's colormap holds for it.
  std::map<unsigned long, std::uint32_t> looked_up;
  auto colour = [&](unsigned long p) -> std::uint32_t {
    if (visual->c_class == TrueColor) {
      return channel(p, visual->red_mask) << 16 | channel(p, visual->green_mask) << 8 |
             channel(p, visual->blue_mask);
    }
    // Asking for a colour is a round trip to the server, so each pixel value is looked up once and
    // then taken from the map.
    auto [it, added] = looked_up.try_emplace(p, 0);
    if (added) {
      XColor c{};
      c.pixel = p;
      XQueryColor(X(display_), attributes.colormap, &c);
      // XColor holds 16 bits a channel, of which the upper eight are kept.
      it->second =
          static_cast<std::uint32_t>((c.red >> 8) << 16 | (c.green >> 8) << 8 | c.blue >> 8);
    }
    return it->second;
  };
  TRaster raster(width, height, clBlack);
  auto pixels = raster.Pixels();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
             static_cast<std::size_t>(x)] = 0xFF000000u | colour(XGetPixel(image, x, y));
    }
  }
  XDestroyImage(image);
  return raster;
}

std::optional<TRaster> Client::Capture(WindowId window) {
  const auto geometry = GetGeometry(window);
  if (!geometry) return std::nullopt;
  // The size comes from a request of its own, so a window that shrinks in between gives an empty
  // result.
  return Capture(window, {0, 0, geometry->width, geometry->height});
}

std::optional<TRaster> Client::AsShown(WindowId window, const TRaster& raster) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(X(display_), window, &attributes)) return std::nullopt;
  const Visual* visual = attributes.visual;
  // Other visuals have no channel masks to round by, so the raster comes back unchanged.
  if (visual->c_class != TrueColor) return raster;
  auto channel = [](std::uint32_t argb, int at, unsigned long mask) -> std::uint32_t {
    const unsigned long max = mask >> std::countr_zero(mask);
    const unsigned long value = (argb >> at) & 0xFF;
    // Rounds to the nearest level the screen has, then widens it just as Capture does, so that the
    // two can be compared. With 5 bits a value of 200 becomes level 24 and then 197; with 8 bits
    // it stays 200.
    return static_cast<std::uint32_t>((value * max + 127) / 255 * 255 / max) << at;
  };
  TRaster shown = raster;
  for (std::uint32_t& pixel : shown.Pixels()) {
    pixel = 0xFF000000u | channel(pixel, 16, visual->red_mask) |
            channel(pixel, 8, visual->green_mask) | channel(pixel, 0, visual->blue_mask);
  }
  return shown;
}

// Asks the program to close the window, as a window manager does for its close button; whether and
// when it goes is up to the program.
void Client::SendDeleteWindow(WindowId window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(X(display_), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(X(display_), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the message goes to the client that created the window, whatever
  // events it has selected.
  XSendEvent(X(display_), window, False, NoEventMask, &event);
  Sync();
}

bool Client::Ping(WindowId window, Milliseconds timeout) {
  ::Display* display = X(display_);
  const ::Window root = DefaultRootWindow(display);
  // The answer is sent to the root window for the window manager, which listens there.
  XSelectInput(display, root, SubstructureNotifyMask);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  // Comes back unchanged in the answer and, with the window, ties the answer to this request.
  const long stamp = 12345;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(ping);
  event.xclient.data.l[1] = stamp;
  event.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(display, window, False, NoEventMask, &event);
  Sync();
  const bool answered = WaitUntil(
      [&] {
        XEvent reply;
        // Takes every client message off the queue, and those that are not the answer are lost,
        // start-up messages among them.
        while (XCheckTypedEvent(display, ClientMessage, &reply)) {
          if (reply.xclient.message_type == protocols &&
              static_cast<Atom>(reply.xclient.data.l[0]) == ping &&
              reply.xclient.data.l[1] == stamp &&
              static_cast<WindowId>(reply.xclient.data.l[2]) == window) {
            return true;
          }
        }
        return false;
      },
      timeout);
  // Clears this connection's whole selection on the root, also the one made by
  // ListenForStartupMessages, which has to be called again afterwards.
  XSelectInput(display, root, NoEventMask);
  Sync();
  return answered;
}

void Client::DestroyWindow(WindowId window) {
  // Removes the window without asking its owner, whose connection and other windows remain.
  XDestroyWindow(X(display_), window);
  Sync();
}

void Client::KillClient(WindowId window) {
  // Cuts the connection of the client that owns the window, so its other windows normally go too.
  XKillClient(X(display_), window);
  Sync();
}

bool Client::Resize(WindowId window, int width, int height) {
  XResizeWindow(X(display_), window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  Sync();
  // A window manager may change or refuse the request, so the size is waited for; false means that
  // it was not reached in time.
  return WaitUntil(
      [&] {
        const auto g = GetGeometry(window);
        return g && g->width == width && g->height == height;
      },
      5s);
}

std::unique_ptr<Overlay> Client::MapOverlay(const Geometry& on_root, TColor color) {
  XSetWindowAttributes attributes{};
  // Keeps a window manager from framing or moving it, so it covers exactly the given place.
  attributes.override_redirect = True;
  // Packs the colour into one pixel value: red 0x12, green 0x34 and blue 0x56 give 0x123456.
  attributes.background_pixel = static_cast<unsigned long>(Red(color)) << 16 |
                                static_cast<unsigned long>(Green(color)) << 8 | Blue(color);
  attributes.event_mask = ExposureMask;
  const ::Window window =
      XCreateWindow(X(display_), DefaultRootWindow(X(display_)), on_root.x, on_root.y,
                    static_cast<unsigned>(on_root.width), static_cast<unsigned>(on_root.height), 0,
                    CopyFromParent, InputOutput, CopyFromParent,
                    CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
  XMapRaised(X(display_), window);
  // Up once the server has exposed it, which it does after painting its background.
  XEvent event;
  WaitUntil([&] { return XCheckWindowEvent(X(display_), window, ExposureMask, &event) != False; },
            5s);
  return std::unique_ptr<Overlay>(new Overlay(display_, window));
}

std::optional<std::string> Client::ReadClipboard(Milliseconds timeout) {
  ::Display* display = X(display_);
  // Never mapped; it only gives the selection's owner a place to put the text.
  const ::Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom property = XInternAtom(display, "GUI_DRIVER_CLIPBOARD", False);
  // Asked again while the answer is "nothing": the owner may not have taken the selection yet.
  std::optional<std::string> text;
  bool asked = false;
  WaitUntil(
      [&] {
        // Keeps one request under way at a time. The owner writes the text into the property and
        // then SelectionNotify arrives, so later rounds just look for that event.
        if (!asked) {
          XConvertSelection(display, clipboard, utf8, property, window, CurrentTime);
          XFlush(display);
          asked = true;
        }
        XEvent event;
        if (!XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) return false;
        asked = false;
        // No owner, or one that has no such text: asked is already cleared, so the next round asks
        // again.
        if (event.xselection.property == None) return false;
        text = TextProperty(window, "GUI_DRIVER_CLIPBOARD");
        return true;
      },
      timeout);
  XDestroyWindow(display, window);
  Sync();
  return text;
}

void Client::ListenForStartupMessages() {
  // Start-up messages are sent to the root under this mask. Call this before the program starts,
  // or its first messages pass unseen.
  XSelectInput(X(display_), DefaultRootWindow(X(display_)), PropertyChangeMask);
  Sync();
}

std::optional<std::string> Client::NextStartupMessage(Milliseconds timeout) {
  ::Display* display = X(display_);
  const Atom begin = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
  const Atom more = XInternAtom(display, "_NET_STARTUP_INFO", False);
  // 20 bytes an event, until one holds the terminating NUL.
  std::string message;
  std::optional<std::string> whole;
  WaitUntil(
      [&] {
        XEvent event;
        while (XCheckTypedEvent(display, ClientMessage, &event)) {
          const XClientMessageEvent& m = event.xclient;
          if (m.format != 8 || (m.message_type != begin && m.message_type != more)) continue;
          // A new beginning drops whatever was left of an unfinished message.
          if (m.message_type == begin) message.clear();
          const std::size_t length = strnlen(m.data.b, 20);
          message.append(m.data.b, length);
          // Fewer than 20 bytes means that the NUL was among them. A text of 45 bytes comes as 20,
          // 20 and 5; one of exactly 40 needs a third event that adds nothing but the end. Later
          // messages stay queued for the next call.
          if (length < 20) {
            whole = message;
            return true;
          }
        }
        return false;
      },
      timeout);
  return whole;
}

std::string SavePng(const TRaster& raster, const std::string& path) {
  return tools::WritePng(raster, path);
}

}  // namespace gui
