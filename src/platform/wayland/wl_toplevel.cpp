#include "wl_toplevel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "carpet_app_id.h"
#include "platform/fatal/fatal.h"
#include "text/escape.h"
#include "text/utf8.h"
#include "wl_connection.h"
#include "wl_painter.h"

namespace platform::wayland {

namespace {

// A Wayland message is at most 4096 bytes: its 8-byte header, a string's 4-byte length, and the
// string with its NUL, padded to 4 bytes. A longer title would end the connection.
constexpr std::size_t kMaxWireString = 4096 - 8 - 4 - 1;
static_assert(sizeof kCarpetAppId <= kMaxWireString + 1);

// Text for a request's one string, cut to what the message carries, between characters.
std::string WireString(std::string_view text) {
  return std::string(text::Prefix(text, kMaxWireString));
}

// A buffer side in device pixels at most: a 32-bit pool and stride hold such a buffer, and no
// screen is wider.
constexpr std::int32_t kMaxBufferSide = 16384;
// How long the compositor may take to show a new window.
constexpr auto kShowTimeout = std::chrono::seconds(5);

bool Fits(std::int64_t width, std::int64_t height, TScale scale) {
  return width > 0 && height > 0 && scale.Edge(width) <= kMaxBufferSide &&
         scale.Edge(height) <= kMaxBufferSide;
}

TopLevel* Self(void* data) {
  return static_cast<TopLevel*>(data);
}

const wl_surface_listener kSurfaceListener{
    .enter = [](void* data, wl_surface*, wl_output* output) { Self(data)->OnSurfaceEnter(output); },
    .leave = [](void* data, wl_surface*, wl_output* output) { Self(data)->OnSurfaceLeave(output); },
#ifdef WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION
    .preferred_buffer_scale = [](void* data, wl_surface*,
                                 std::int32_t factor) { Self(data)->OnPreferredScale(factor); },
    .preferred_buffer_transform = [](void*, wl_surface*, std::uint32_t) {},
#endif
};

const wp_fractional_scale_v1_listener kFractionalScaleListener{
    .preferred_scale = [](void* data, wp_fractional_scale_v1*,
                          std::uint32_t n120) { Self(data)->OnFractionalScale(n120); },
};

const xdg_surface_listener kXdgSurfaceListener{
    .configure = [](void* data, xdg_surface*,
                    std::uint32_t serial) { Self(data)->OnSurfaceConfigure(serial); },
};

const xdg_toplevel_listener kToplevelListener{
    .configure = [](void* data, xdg_toplevel*, std::int32_t width, std::int32_t height,
                    wl_array*) { Self(data)->OnToplevelConfigure(width, height); },
    .close = [](void* data, xdg_toplevel*) { Self(data)->OnCloseRequest(); },
    .configure_bounds = [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
};

const zxdg_toplevel_decoration_v1_listener kDecorationListener{
    .configure = [](void* data, zxdg_toplevel_decoration_v1*,
                    std::uint32_t mode) { Self(data)->OnDecorationConfigure(mode); },
};

// The compositor's first frame with the window's first buffer.
const wl_callback_listener kFirstFrameListener{
    .done =
        [](void* data, wl_callback* callback, std::uint32_t) {
          wl_callback_destroy(callback);
          Self(data)->FirstFrameShown();
        },
};

// libdecor keeps a pointer to it, not a copy; the slots it keeps for later stay empty.
libdecor_frame_interface kFrameInterface = [] {
  libdecor_frame_interface i{};
  i.configure = [](libdecor_frame*, libdecor_configuration* configuration, void* data) {
    Self(data)->OnFrameConfigure(configuration);
  };
  i.close = [](libdecor_frame*, void* data) { Self(data)->OnCloseRequest(); };
  i.commit = [](libdecor_frame*, void* data) { wl_surface_commit(Self(data)->surface()); };
  i.dismiss_popup = [](libdecor_frame*, const char*, void*) {};
  return i;
}();

}  // namespace

TopLevel::TopLevel(Connection& connection, Options options)
    : connection_(connection),
      options_(std::move(options)),
      width_(std::clamp<std::int32_t>(options_.width, 1, kMaxBufferSide)),
      height_(std::clamp<std::int32_t>(options_.height, 1, kMaxBufferSide)),
      chain_(connection.shm()) {
  // Until the surface enters an output, the highest scale of them all.
  scale_ = buffer_scale_ = connection_.ScaleOf({});
  // The first buffers are made meanwhile, for the size the window most likely starts at.
  chain_.Prepare(static_cast<std::int32_t>(scale_.Edge(width_)),
                 static_cast<std::int32_t>(scale_.Edge(height_)));
  surface_ = wl_compositor_create_surface(connection_.compositor());
  TagAsOurs(surface_);
  wl_surface_add_listener(surface_, &kSurfaceListener, this);
  if (connection_.fractional_scale_manager()) {
    viewport_ = wp_viewporter_get_viewport(connection_.viewporter(), surface_);
    fractional_scale_ = wp_fractional_scale_manager_v1_get_fractional_scale(
        connection_.fractional_scale_manager(), surface_);
    wp_fractional_scale_v1_add_listener(fractional_scale_, &kFractionalScaleListener, this);
  }
  connection_.Add(this);

  if (connection_.decoration_manager()) {
    MakeRole();
    decoration_ = zxdg_decoration_manager_v1_get_toplevel_decoration(
        connection_.decoration_manager(), xdg_toplevel_);
    zxdg_toplevel_decoration_v1_add_listener(decoration_, &kDecorationListener, this);
    zxdg_toplevel_decoration_v1_set_mode(decoration_, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    return;
  }
  // No frames from the compositor: libdecor draws them around our surface, where it can be had.
  try {
    if (libdecor* decor = connection_.Decorations()) {
      MakeFrame(decor);
      return;
    }
  } catch (const std::runtime_error&) {
    connection_.Remove(this);
    if (fractional_scale_) wp_fractional_scale_v1_destroy(fractional_scale_);
    if (viewport_) wp_viewport_destroy(viewport_);
    wl_surface_destroy(surface_);
    throw;
  }
  MakeRole();
}

void TopLevel::MakeRole() {
  xdg_surface_ = xdg_wm_base_get_xdg_surface(connection_.wm_base(), surface_);
  xdg_surface_add_listener(xdg_surface_, &kXdgSurfaceListener, this);
  xdg_toplevel_ = xdg_surface_get_toplevel(xdg_surface_);
  xdg_toplevel_add_listener(xdg_toplevel_, &kToplevelListener, this);
  xdg_toplevel_set_title(xdg_toplevel_, WireString(options_.title).c_str());
  xdg_toplevel_set_app_id(xdg_toplevel_, kCarpetAppId);
  if (options_.parent && options_.parent->xdg_toplevel_) {
    xdg_toplevel_set_parent(xdg_toplevel_, options_.parent->xdg_toplevel_);
  }
  if (options_.fixed_size) {
    xdg_toplevel_set_min_size(xdg_toplevel_, width_, height_);
    xdg_toplevel_set_max_size(xdg_toplevel_, width_, height_);
  }
}

void TopLevel::MakeFrame(libdecor* decor) {
  frame_ = libdecor_decorate(decor, surface_, &kFrameInterface, this);
  if (!frame_) {
    throw std::runtime_error("cannot make a window frame for " + text::Quoted(options_.title));
  }
  libdecor_frame_set_title(frame_, WireString(options_.title).c_str());
  libdecor_frame_set_app_id(frame_, kCarpetAppId);
  if (options_.parent && options_.parent->frame_) {
    libdecor_frame_set_parent(frame_, options_.parent->frame_);
  }
  if (options_.fixed_size) {
    libdecor_frame_set_min_content_size(frame_, width_, height_);
    libdecor_frame_set_max_content_size(frame_, width_, height_);
    libdecor_frame_unset_capabilities(frame_, LIBDECOR_ACTION_RESIZE);
  }
}

bool TopLevel::UseFrame() {
  // In the compositor's event, where nothing may be thrown: the window cannot be shown.
  try {
    libdecor* decor = connection_.Decorations();
    // Without libdecor the window keeps its role and goes without a frame.
    if (!decor) return false;
    zxdg_toplevel_decoration_v1_destroy(decoration_);
    xdg_toplevel_destroy(xdg_toplevel_);
    xdg_surface_destroy(xdg_surface_);
    decoration_ = nullptr;
    xdg_toplevel_ = nullptr;
    xdg_surface_ = nullptr;
    MakeFrame(decor);
  } catch (const std::runtime_error& error) {
    Fatal(error.what());
  }
  if (mapped_) libdecor_frame_map(frame_);
  return true;
}

TopLevel::~TopLevel() {
  if (shown_) connection_.accessibility().WindowHidden(*this);
  connection_.Remove(this);
  Withdraw();
  chain_.Clear();
  connection_.Flush();
}

void TopLevel::Withdraw() {
  // The role goes before the surface, the decoration before the role.
  if (first_frame_) wl_callback_destroy(first_frame_);
  if (decoration_) zxdg_toplevel_decoration_v1_destroy(decoration_);
  if (xdg_toplevel_) xdg_toplevel_destroy(xdg_toplevel_);
  if (xdg_surface_) xdg_surface_destroy(xdg_surface_);
  if (frame_) libdecor_frame_unref(frame_);
  if (fractional_scale_) wp_fractional_scale_v1_destroy(fractional_scale_);
  if (viewport_) wp_viewport_destroy(viewport_);
  if (surface_) wl_surface_destroy(surface_);
  first_frame_ = nullptr;
  decoration_ = nullptr;
  xdg_toplevel_ = nullptr;
  xdg_surface_ = nullptr;
  frame_ = nullptr;
  fractional_scale_ = nullptr;
  viewport_ = nullptr;
  surface_ = nullptr;
}

void TopLevel::Map() {
  if (mapped_) return;
  mapped_ = true;
  if (frame_) {
    libdecor_frame_map(frame_);
  } else {
    // The first commit, with no buffer, asks for the first configure.
    wl_surface_commit(surface_);
  }
  connection_.Flush();
  const auto deadline = Clock::now() + kShowTimeout;
  while (!configured_) {
    if (!connection_.Dispatch(deadline)) {
      throw std::runtime_error("the Wayland compositor " + text::Quoted(connection_.name()) +
                               " did not show the window " + text::Quoted(options_.title) +
                               " within " + std::to_string(kShowTimeout.count()) + " seconds");
    }
  }
}

void TopLevel::OnToplevelConfigure(std::int32_t width, std::int32_t height) {
  pending_width_ = width;
  pending_height_ = height;
}

void TopLevel::OnDecorationConfigure(std::uint32_t mode) {
  frame_wanted_ = mode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE;
}

void TopLevel::OnSurfaceConfigure(std::uint32_t serial) {
  // The compositor offers frames but leaves drawing ours to us, before we showed anything: the
  // surface is given the role afresh, through libdecor, which draws the frame.
  if (frame_wanted_ && !configured_ && UseFrame()) return;
  xdg_surface_ack_configure(xdg_surface_, serial);
  // Zero leaves the size to us.
  Configured(pending_width_ > 0 ? pending_width_ : width_,
             pending_height_ > 0 ? pending_height_ : height_);
}

void TopLevel::OnFrameConfigure(libdecor_configuration* configuration) {
  int width = 0, height = 0;
  if (!libdecor_configuration_get_content_size(configuration, frame_, &width, &height) ||
      !Fits(width, height, 1)) {
    width = width_;
    height = height_;
  }
  libdecor_state* state = libdecor_state_new(width, height);
  libdecor_frame_commit(frame_, state, configuration);
  libdecor_state_free(state);
  Configured(width, height);
}

void TopLevel::Configured(std::int32_t width, std::int32_t height) {
  // A size no buffer can hold is not taken: the window keeps the size it has.
  if (!Fits(width, height, 1)) {
    width = width_;
    height = height_;
  }
  Resize(width, height);
  configured_ = true;
  needs_commit_ = true;
  Commit();
}

void TopLevel::OnSurfaceEnter(wl_output* output) {
  if (!IsOurs(output)) return;
  if (std::find(entered_.begin(), entered_.end(), output) == entered_.end()) {
    entered_.push_back(output);
  }
  OutputsChanged();
}

void TopLevel::OnSurfaceLeave(wl_output* output) {
  std::erase(entered_, output);
  OutputsChanged();
}

void TopLevel::OutputsChanged() {
  // The compositor's own choice goes first; a window on no output keeps the scale it had.
  if (preferred_scale_ || entered_.empty()) return;
  SetScale(connection_.ScaleOf(entered_));
}

void TopLevel::OnPreferredScale(std::int32_t scale) {
  // The fractional scale, where there is one, says the same more exactly.
  if (fractional_scale_) return;
  preferred_scale_ = TScale(scale);
  SetScale(*preferred_scale_);
}

void TopLevel::OnFractionalScale(std::uint32_t n120) {
  preferred_scale_ = TScale::In120ths(n120);
  SetScale(*preferred_scale_);
}

void TopLevel::SetScale(TScale scale) {
  if (scale == scale_) return;
  scale_ = scale;
  if (configured_) {
    Resize(width_, height_);
    needs_commit_ = true;
  }
  connection_.ScaleChanged(this);
}

void TopLevel::Resize(std::int32_t width, std::int32_t height) {
  TScale scale = scale_;
  // A window too large for its buffer at this scale is shown at a lower one.
  while (scale != TScale(1) && !Fits(width, height, scale)) {
    scale = TScale::In120ths(scale.N120() - TScale::kDenominator);
  }
  if (has_buffer_ && width == width_ && height == height_ && scale == buffer_scale_) return;
  width_ = width;
  height_ = height;
  buffer_scale_ = scale;
  // The font first: its loader is done with its files before the buffer takes descriptors.
  Font& font = connection_.font();
  has_buffer_ = chain_.Reset(static_cast<std::int32_t>(scale.Edge(width_)),
                             static_cast<std::int32_t>(scale.Edge(height_)));
  if (!has_buffer_) {
    const int error = errno;
    const std::string size = std::to_string(width_) + " x " + std::to_string(height_);
    // Past a file-size limit the memory is refused just the same.
    if (error == ENOMEM || error == EFBIG || error == ENOSPC) {
      Fatal("out of memory for a window of " + size + " pixels");
    }
    Fatal("cannot make the buffer of a window of " + size + " pixels: " + std::strerror(error));
  }
  if (viewport_) {
    // The buffer's pixels are the device's; the compositor shows them at the window's size.
    wl_surface_set_buffer_scale(surface_, 1);
    wp_viewport_set_destination(viewport_, width_, height_);
  } else {
    // Only whole scales come without the fractional protocol.
    wl_surface_set_buffer_scale(surface_, scale.Ceil());
  }
  PixelView* image = chain_.Writable();
  ImagePainter painter(*image, font, scale);
  PaintBackground(painter, {0, 0, image->width, image->height});
  for (widgets::Button* button : group().buttons()) button->Paint(painter);
  OnNewBuffer();
}

PixelView* TopLevel::Writable() {
  if (!has_buffer_) return nullptr;
  PixelView* image = chain_.Writable();
  if (!image) Fatal("out of memory for the window's buffers");
  return image;
}

void TopLevel::Damage(const TDeviceRect& box) {
  chain_.Damage(box);
  needs_commit_ = true;
}

void TopLevel::Commit() {
  if (!configured_ || !needs_commit_) return;
  Region damage;
  Buffer* buffer = chain_.Present(damage);
  // Every buffer is held: the change goes with the next commit after a release.
  if (!buffer) return;
  wl_surface_attach(surface_, buffer->handle(), 0, 0);
  for (const TDeviceRect& box : damage.boxes()) {
    wl_surface_damage_buffer(surface_, static_cast<std::int32_t>(box.Left),
                             static_cast<std::int32_t>(box.Top),
                             static_cast<std::int32_t>(box.Right - box.Left),
                             static_cast<std::int32_t>(box.Bottom - box.Top));
  }
  if (!shown_) {
    first_frame_ = wl_surface_frame(surface_);
    wl_callback_add_listener(first_frame_, &kFirstFrameListener, this);
  }
  wl_surface_commit(surface_);
  needs_commit_ = false;
  if (!shown_) {
    shown_ = true;
    connection_.Activate(surface_);
    connection_.accessibility().WindowShown(*this);
  }
}

void TopLevel::FirstFrameShown() {
  first_frame_ = nullptr;
  connection_.FrameShown();
}

atspi::WindowGeometry TopLevel::Geometry() const {
  return {.scale = buffer_scale_,
          .width = static_cast<std::int32_t>(buffer_scale_.Edge(width_)),
          .height = static_cast<std::int32_t>(buffer_scale_.Edge(height_)),
          .screen_origin = std::nullopt};
}

void TopLevel::Repaint(widgets::Button& button) {
  PixelView* image = Writable();
  if (!image) return;
  ImagePainter painter(*image, connection_.font(), buffer_scale_);
  button.Paint(painter);
  Damage(ToBox(widgets::Scaled(button.bounds(), buffer_scale_)));
}

void TopLevel::Defer(const Callback& callback) {
  connection_.Defer(callback, this);
}

void TopLevel::StateChanged() {
  connection_.accessibility().WindowChanged(*this);
}

bool TopLevel::InputBlocked() const {
  return connection_.Blocked(this);
}

void TopLevel::OnKey(const widgets::KeyInput& key, std::uint32_t) {
  Key(key);
}

}  // namespace platform::wayland
