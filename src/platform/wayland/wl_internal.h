// Shared pieces of the Wayland back end: the connection with its globals and input devices, the
// shared-memory images we draw into, the font, and the top-level surface that the main window
// and the error box are made of.
#pragma once

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "paint/device_context.h"
#include "paint/graphics.h"
#include "platform/fatal.h"
#include "platform/platform.h"

struct libdecor;
struct libdecor_frame;
struct libdecor_configuration;
struct xdg_wm_base;
struct xdg_surface;
struct xdg_toplevel;
struct zxdg_decoration_manager_v1;
struct zxdg_toplevel_decoration_v1;

namespace platform::wayland {

// When the connection to the compositor is gone, nothing may touch it any more.
using platform::Fatal;

// A rectangle of device pixels, [left, right) x [top, bottom).
struct Box {
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return left >= right || top >= bottom; }
  Box Intersect(const Box& o) const;
  Box Union(const Box& o) const;  // the smallest box holding both
};

// Pixels 0xAARRGGBB, rows top to bottom, as WL_SHM_FORMAT_XRGB8888 lays them out.
struct Image {
  std::uint32_t* pixels = nullptr;
  int width = 0, height = 0;
  void Fill(const Box& box, std::uint32_t argb);
  Box Bounds() const { return {0, 0, width, height}; }
};

// A wl_buffer over shared memory, with the compositor's hold on it.
class Buffer {
 public:
  // Nothing when the memory cannot be had.
  static std::unique_ptr<Buffer> Create(wl_shm* shm, int width, int height,
                                        std::uint32_t format = WL_SHM_FORMAT_XRGB8888);
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  wl_buffer* handle() const { return buffer_; }
  Image& image() { return image_; }
  // Attached and committed, and not yet released: the compositor may still read it.
  bool busy = false;

 private:
  Buffer() = default;
  wl_buffer* buffer_ = nullptr;
  void* memory_ = nullptr;
  std::size_t size_ = 0;
  Image image_;
};

// The font of captions and messages, through fontconfig and FreeType, anti-aliased, at the same
// face and pixel size as the X11 back end; at a scale it is rendered at scale times the size.
class Font {
 public:
  Font();
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  struct Metrics {
    int ascent = 0, height = 0;
  };
  // In device pixels at the scale.
  Metrics MetricsAt(int scale);
  int Width(std::string_view utf8, int scale);
  // Draws with the baseline at y, clipped to clip, all in device pixels.
  void Draw(Image& image, const Box& clip, int x, int y, std::string_view utf8, TColor color,
            int scale);
  // fontconfig has another user that may outlive the font (libdecor's plugin draws its titles
  // through it): the font leaves it running.
  void ShareFontconfig() { fontconfig_ = false; }

 private:
  bool SetScale(int scale);
  void* library_ = nullptr;  // FT_Library
  void* face_ = nullptr;     // FT_Face
  int scale_ = 0;
  bool fontconfig_ = false;  // asked, and so to be finished with FcFini
};

class TopLevel;

// The connection to the compositor, shared by everything made on it so that it closes only
// after the last window is gone.
class Connection {
 public:
  // Throws std::runtime_error naming the compositor when it cannot be reached.
  static std::shared_ptr<Connection> Open();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  wl_display* display() const { return display_; }
  wl_compositor* compositor() const { return compositor_; }
  wl_shm* shm() const { return shm_; }
  xdg_wm_base* wm_base() const { return wm_base_; }
  zxdg_decoration_manager_v1* decoration_manager() const { return decoration_manager_; }
  // libdecor, made at first use, for compositors that draw no frames themselves.
  libdecor* Decorations();
  Font& font();

  // The highest scale of the outputs given, or of all outputs when none is given.
  int ScaleOf(const std::vector<wl_output*>& outputs) const;

  void Add(TopLevel* top_level);
  void Remove(TopLevel* top_level);

  // Runs a callback of the program after the events being dispatched are done: an exception
  // must not cross libwayland's C frames, and a handler may run a nested event loop.
  void Defer(Callback callback);

  // Waits for events and dispatches them, runs the deferred callbacks, then sends every
  // window's pending drawing. An exception from a callback leaves here, with the rest kept for
  // the next call.
  void HandleNextEvent();
  // Sends every window's pending drawing to the compositor.
  void CommitAll();
  void Flush();
  // Ends the program with the reason the connection failed.
  [[noreturn]] void ConnectionFailed();

  // Pointer and keyboard input goes only to top_level while it is set; nullptr lifts it. Returns
  // what was set before.
  TopLevel* SetModal(TopLevel* top_level);
  bool Blocked(const TopLevel* top_level) const;

  // Called from the listeners.
  void OnSeatCapabilities(std::uint32_t capabilities);
  void OnKeymap(std::uint32_t format, int fd, std::uint32_t size);
  void OnKeyboardEnter(wl_surface* surface);
  void OnKeyboardLeave(wl_surface* surface);
  void OnKey(std::uint32_t key, bool pressed);
  void OnModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                   std::uint32_t group);
  void OnPointerEnter(std::uint32_t serial, wl_surface* surface, double x, double y);
  void OnPointerLeave(wl_surface* surface);
  void OnPointerMotion(double x, double y);
  void OnPointerButton(std::uint32_t button, bool pressed);
  void OnGlobal(wl_registry* registry, std::uint32_t name, std::string_view interface,
                std::uint32_t version);
  void OnGlobalRemove(std::uint32_t name);
  void OnOutputScale(wl_output* output, std::int32_t scale);
  void OnOutputDone(wl_output* output);

 private:
  explicit Connection(wl_display* display);
  TopLevel* Find(wl_surface* surface) const;
  // The keyboard's state once its keymap has compiled; null without one.
  xkb_state* KeyboardState();
  // The window for input on surface, unless a modal box withholds it.
  TopLevel* InputTarget(wl_surface* surface) const;

  struct Output {
    std::uint32_t name;
    wl_output* output;
    std::int32_t scale = 1, pending_scale = 1;
  };

  wl_display* display_;
  std::string name_;  // for messages
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  xdg_wm_base* wm_base_ = nullptr;
  zxdg_decoration_manager_v1* decoration_manager_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_pointer* pointer_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  std::vector<Output> outputs_;
  libdecor* decor_ = nullptr;
  // The pointer's arrow over our windows, drawn by us: a cursor theme is read whole, every
  // cursor in it, for the one image.
  std::unique_ptr<Buffer> cursor_;
  wl_surface* cursor_surface_ = nullptr;
  xkb_context* xkb_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* xkb_state_ = nullptr;
  std::thread keymap_thread_;
  xkb_keymap* pending_keymap_ = nullptr;  // written by keymap_thread_
  struct Modifiers {
    std::uint32_t depressed = 0, latched = 0, locked = 0, group = 0;
  } modifiers_;
  std::unique_ptr<Font> font_;
  std::vector<TopLevel*> top_levels_;
  TopLevel* pointer_focus_ = nullptr;
  TopLevel* keyboard_focus_ = nullptr;
  TopLevel* modal_ = nullptr;
  std::deque<Callback> deferred_;
};

class TopLevel;

// A push button drawn by us into its window's buffer: flat face, one-pixel border, a hover, a
// pressed and a focused look. It clicks like desktop buttons do: left press and release over it,
// or Space (on release) and Enter while it has the focus.
class PushButton final : public Control {
 public:
  PushButton(TopLevel* top_level, ButtonParams params);
  ~PushButton() override;

  // The window is going: the button draws and clicks no more.
  void Detach() { top_level_ = nullptr; }
  void Paint(Image& image, int scale);
  bool Contains(double x, double y) const;
  // Pointer and keys, in program pixels of the window.
  void PointerMoved(bool inside);
  void PointerButton(bool pressed, bool inside);
  void KeyDown(xkb_keysym_t key);
  void KeyUp(xkb_keysym_t key);
  void SetFocused(bool focused);
  // The window lost the pointer.
  void PointerLeft();
  bool mouse_down() const { return mouse_down_; }

 private:
  void Changed();
  void Click();

  TopLevel* top_level_;
  std::string caption_;
  std::int32_t left_, top_, width_, height_;
  Callback on_click_;
  bool hover_ = false;
  bool mouse_down_ = false;
  bool key_down_ = false;
  bool focused_ = false;
};

// A window of ours: a wl_surface with the xdg_toplevel role (server-side decorations where the
// compositor offers them, else a libdecor frame), a chain of shm buffers at the surface's scale,
// and the buttons drawn in it with their keyboard focus. The picture lives in the current
// buffer; figures go into it and are sent at the end of each dispatch.
class TopLevel {
 public:
  struct Options {
    std::string title;
    std::int32_t width = 0, height = 0;
    bool fixed_size = false;
    TopLevel* parent = nullptr;
  };
  // Throws std::runtime_error when the window cannot be made.
  TopLevel(std::shared_ptr<Connection> connection, Options options);
  virtual ~TopLevel();
  TopLevel(const TopLevel&) = delete;
  TopLevel& operator=(const TopLevel&) = delete;

  Connection& connection() const { return *connection_; }
  wl_surface* surface() const { return surface_; }
  int scale() const { return scale_; }
  // Asks for the first configure; the window shows once it is answered with a buffer.
  void Map();
  bool mapped() const { return mapped_; }

  void AddButton(PushButton* button);
  void RemoveButton(PushButton* button);
  // A button's look changed: it is drawn again in the current buffer.
  void RepaintButton(PushButton* button);

  // The current buffer's image, made safe to draw into: when the compositor still holds it, its
  // content is copied forward into a free buffer first. Null before the first configure.
  Image* Writable();
  // Device pixels changed in the current buffer, to be sent at the next commit.
  void Damage(const Box& box);
  // Attaches the current buffer and commits when anything changed.
  void Commit();

  // Input from the connection, in program pixels.
  void PointerEnter(double x, double y);
  void PointerLeave();
  void PointerMotion(double x, double y);
  void PointerButton(bool pressed);
  virtual void Key(xkb_keysym_t key, bool pressed, bool shift);
  void KeyboardFocus(bool focused);

  // Surface, role and frame events.
  void OutputsChanged();
  void OnSurfaceEnter(wl_output* output);
  void OnSurfaceLeave(wl_output* output);
  void OnToplevelConfigure(std::int32_t width, std::int32_t height);
  void OnDecorationConfigure(std::uint32_t mode);
  void OnSurfaceConfigure(std::uint32_t serial);
  void OnFrameConfigure(libdecor_configuration* configuration);
  void OnBufferRelease(wl_buffer* buffer);
  virtual void OnCloseRequest() = 0;

 protected:
  // Paints what lies under the buttons into a new buffer's image.
  virtual void PaintBackground(Image& image, int scale) = 0;
  // A new buffer has been made: the picture drawn so far is gone.
  virtual void OnNewBuffer() {}
  PushButton* Focused() const;
  std::shared_ptr<Connection> connection_;

 private:
  // The role through a libdecor frame. Throws std::runtime_error when there can be none.
  void MakeFrame();
  // From the compositor's decorations over to a libdecor frame, before the first buffer.
  void UseFrame();
  // Makes the buffer for the current size and scale, painted afresh, when there is none yet or
  // either changed.
  void Resize(std::int32_t width, std::int32_t height);
  void ShowFocus();
  Buffer* FreeBuffer();
  void DropBuffers();

  Options options_;
  wl_surface* surface_ = nullptr;
  xdg_surface* xdg_surface_ = nullptr;
  xdg_toplevel* xdg_toplevel_ = nullptr;
  zxdg_toplevel_decoration_v1* decoration_ = nullptr;
  libdecor_frame* frame_ = nullptr;
  std::vector<wl_output*> entered_;
  std::int32_t width_, height_;                          // program pixels
  std::int32_t pending_width_ = 0, pending_height_ = 0;  // from the last toplevel configure
  int scale_ = 1;
  int buffer_scale_ = 0;                          // of the current buffer; 0 before the first
  std::vector<std::unique_ptr<Buffer>> buffers_;  // of the current size
  std::vector<std::unique_ptr<Buffer>> stale_;    // of an older size, held by the compositor
  Buffer* current_ = nullptr;
  Box damage_;
  bool configured_ = false;
  bool mapped_ = false;
  bool frame_wanted_ = false;  // the compositor's decorations answered client side
  bool needs_commit_ = false;
  std::vector<PushButton*> buttons_;
  std::size_t focus_ = 0;
  bool keyboard_focused_ = false;
  PushButton* pointer_button_ = nullptr;  // the button the pointer went down on
  double last_x_ = -1, last_y_ = -1;      // where the pointer is, in program pixels
};

// The main window of the platform interface.
std::unique_ptr<platform::Window> MakeWindow(std::shared_ptr<Connection> connection,
                                             WindowParams params);

// Shows the error box over owner (none for null) and runs the event loop until the user
// answers. Throws std::runtime_error when the box cannot be made.
ErrorChoice RunErrorBox(const std::shared_ptr<Connection>& connection, TopLevel* owner,
                        std::string_view title, std::string_view message);

}  // namespace platform::wayland
