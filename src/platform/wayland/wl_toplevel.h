// A window of ours: a wl_surface with the xdg_toplevel role (server-side decorations where the
// compositor offers them, else a libdecor frame), its buffer chain at the surface's scale (a
// fractional one through a viewport where the compositor offers both protocols), and
// the buttons drawn in it with their keyboard focus, as assistive technologies see it too. What
// the main window and the error box have in common.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/atspi/accessible.h"
#include "platform/platform.h"
#include "platform/widgets/host.h"
#include "wl_buffer.h"
#include "wl_connection.h"
#include "wl_library.h"

namespace platform::wayland {

// Hosts the widget core: it owns its buttons, drawn into its picture, and their keyboard focus.
class TopLevel : public widgets::Host, public atspi::AccessibleWindow, public ConnectedWindow {
 public:
  struct Options {
    std::string title;
    std::int32_t width = 0, height = 0;
    bool fixed_size = false;
    TopLevel* parent = nullptr;
  };
  // Throws std::runtime_error when the window cannot be made.
  TopLevel(Connection& connection, Options options);
  // Leaves the accessibility bridge first.
  virtual ~TopLevel();
  TopLevel(const TopLevel&) = delete;
  TopLevel& operator=(const TopLevel&) = delete;

  Connection& connection() const { return connection_; }
  wl_surface* surface() const { return surface_; }
  // Where the program pixels of the picture now lie in its device pixels.
  TScale scale() const { return buffer_scale_; }

  // Asks for the first configure, and waits for it a bounded time: throws std::runtime_error
  // when the compositor does not show the window.
  void Map();

  // Takes the window off the screen: destroys its role and its surface, and leaves its buffers
  // as they are, for the destructor or for the end of the process.
  void Withdraw() override;

  // The picture, safe to draw into; null before the first configure.
  PixelView* Writable();
  // Device pixels changed in the picture, to be sent at the next commit.
  void Damage(const TDeviceRect& box);
  // Attaches the picture and commits when anything changed and a buffer is free for it. The
  // first buffer shows the window to assistive technologies; the compositor's first frame with
  // it lets the bridge start.
  void Commit() override;

  // Host.
  void Repaint(widgets::Button& button) override;
  // Host and AccessibleWindow: a modal box elsewhere takes the input.
  bool InputBlocked() const override;

  // AccessibleWindow. The compositor tells no client where its window is: no screen origin.
  std::string_view Title() const override { return options_.title; }
  widgets::ButtonGroup& Buttons() override { return group(); }
  bool Resizable() const override { return !options_.fixed_size; }
  atspi::WindowGeometry Geometry() const override;

  // Input from the seat comes as the Host's calls, in program pixels; a key that reached the
  // window, from the input event with serial, comes here and goes to the buttons.
  virtual void OnKey(const widgets::KeyInput& key, std::uint32_t serial);

  // Surface, role and frame events.
  void OutputsChanged() override;
  void OnSurfaceEnter(wl_output* output);
  void OnSurfaceLeave(wl_output* output) override;
  void OnPreferredScale(std::int32_t scale);
  void OnFractionalScale(std::uint32_t n120);
  void OnToplevelConfigure(std::int32_t width, std::int32_t height);
  void OnDecorationConfigure(std::uint32_t mode);
  void OnSurfaceConfigure(std::uint32_t serial);
  void OnFrameConfigure(libdecor_configuration* configuration);
  void FirstFrameShown();
  virtual void OnCloseRequest() = 0;

 protected:
  // Paints what lies under the buttons into a new buffer, whole in device pixels.
  virtual void PaintBackground(widgets::Painter& painter, const TRect& whole) = 0;
  // A new buffer has been made: the picture drawn so far is gone.
  virtual void OnNewBuffer() {}

 private:
  // Host.
  void Defer(const Callback& callback) override;
  void ButtonAdded(widgets::Button& button) override { Repaint(button); }
  void StateChanged() override;

  // The xdg_toplevel role, made by us.
  void MakeRole();
  // The role through a libdecor frame. Throws std::runtime_error when there can be none.
  void MakeFrame(libdecor* decor);
  // From the compositor's decorations over to a libdecor frame, before the first buffer; false
  // when libdecor cannot be had and the window keeps its role.
  bool UseFrame();
  // The configured size, when a buffer can hold it.
  void Configured(std::int32_t width, std::int32_t height);
  // Makes the buffers for the current size and scale, painted afresh, when there are none yet
  // or either changed.
  void Resize(std::int32_t width, std::int32_t height);
  void SetScale(TScale scale);

  Connection& connection_;
  Options options_;
  wl_surface* surface_ = nullptr;
  xdg_surface* xdg_surface_ = nullptr;
  xdg_toplevel* xdg_toplevel_ = nullptr;
  zxdg_toplevel_decoration_v1* decoration_ = nullptr;
  libdecor_frame* frame_ = nullptr;
  // With these the buffer is of the scale's device pixels at buffer scale 1, shown at the
  // window's size.
  wp_fractional_scale_v1* fractional_scale_ = nullptr;
  wp_viewport* viewport_ = nullptr;
  std::vector<wl_output*> entered_;
  std::optional<TScale> preferred_scale_;                // when the compositor tells it
  std::int32_t width_, height_;                          // program pixels
  std::int32_t pending_width_ = 0, pending_height_ = 0;  // from the last toplevel configure
  TScale scale_;                                         // wanted
  TScale buffer_scale_;  // of the buffers: lower where the wanted one would not fit
  BufferChain chain_;
  bool has_buffer_ = false;
  bool configured_ = false;
  bool mapped_ = false;
  bool frame_wanted_ = false;  // the compositor's decorations answered client side
  bool needs_commit_ = false;
  bool shown_ = false;                  // a buffer has been committed
  wl_callback* first_frame_ = nullptr;  // until the compositor has shown it
};

}  // namespace platform::wayland
