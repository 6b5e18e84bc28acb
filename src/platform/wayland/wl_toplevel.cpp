// Top-level windows: the surface and its role, the shm buffers at the surface's scale, and the
// push buttons drawn into them with their keyboard focus.
#include <libdecor.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "carpet_app_id.h"
#include "paint/raster.h"
#include "platform/widgets/look.h"
#include "wl_internal.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace platform::wayland {

namespace {

TopLevel* Self(void* data) {
  return static_cast<TopLevel*>(data);
}

const wl_surface_listener kSurfaceListener{
    [](void* data, wl_surface*, wl_output* output) { Self(data)->OnSurfaceEnter(output); },
    [](void* data, wl_surface*, wl_output* output) { Self(data)->OnSurfaceLeave(output); }};

const xdg_surface_listener kXdgSurfaceListener{
    [](void* data, xdg_surface*, std::uint32_t serial) { Self(data)->OnSurfaceConfigure(serial); }};

const xdg_toplevel_listener kToplevelListener{
    [](void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*) {
      Self(data)->OnToplevelConfigure(width, height);
    },
    [](void* data, xdg_toplevel*) { Self(data)->OnCloseRequest(); },
    [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    [](void*, xdg_toplevel*, wl_array*) {}};

const zxdg_toplevel_decoration_v1_listener kDecorationListener{
    [](void* data, zxdg_toplevel_decoration_v1*, std::uint32_t mode) {
      Self(data)->OnDecorationConfigure(mode);
    }};

const wl_buffer_listener kBufferListener{
    [](void* data, wl_buffer* buffer) { Self(data)->OnBufferRelease(buffer); }};

libdecor_frame_interface kFrameInterface = [] {
  libdecor_frame_interface i{};
  i.configure = [](libdecor_frame*, libdecor_configuration* configuration, void* data) {
    Self(data)->OnFrameConfigure(configuration);
  };
  i.close = [](libdecor_frame*, void* data) { Self(data)->OnCloseRequest(); };
  i.commit = [](libdecor_frame*, void* data) { wl_surface_commit(Self(data)->surface()); };
  return i;
}();

Box Scaled(std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height, int s) {
  return {left * s, top * s, (left + width) * s, (top + height) * s};
}

}  // namespace

Box Box::Intersect(const Box& o) const {
  return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
          std::min(bottom, o.bottom)};
}

Box Box::Union(const Box& o) const {
  if (Empty()) return o;
  if (o.Empty()) return *this;
  return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
          std::max(bottom, o.bottom)};
}

void Image::Fill(const Box& box, std::uint32_t argb) {
  const Box b = box.Intersect(Bounds());
  if (b.Empty()) return;
  for (std::int64_t y = b.top; y < b.bottom; ++y) {
    std::fill(pixels + y * width + b.left, pixels + y * width + b.right, argb);
  }
}

std::unique_ptr<Buffer> Buffer::Create(wl_shm* shm, int width, int height, std::uint32_t format) {
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  const std::size_t size = stride * static_cast<std::size_t>(height);
  if (width <= 0 || height <= 0 || size > 0x7FFFFFFF) return nullptr;
  const int fd = memfd_create("carpet-buffer", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    return nullptr;
  }
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  std::unique_ptr<Buffer> buffer(new Buffer);
  buffer->memory_ = memory;
  buffer->size_ = size;
  buffer->image_ = {static_cast<std::uint32_t*>(memory), width, height};
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size));
  buffer->buffer_ =
      wl_shm_pool_create_buffer(pool, 0, width, height, static_cast<std::int32_t>(stride), format);
  wl_shm_pool_destroy(pool);
  close(fd);
  return buffer;
}

Buffer::~Buffer() {
  if (buffer_) wl_buffer_destroy(buffer_);
  if (memory_) munmap(memory_, size_);
}

// ---------------------------------------------------------------------------------------------

PushButton::PushButton(TopLevel* top_level, ButtonParams params)
    : top_level_(top_level),
      caption_(std::move(params.caption)),
      left_(params.left),
      top_(params.top),
      width_(std::max(1, params.width)),
      height_(std::max(1, params.height)),
      on_click_(std::move(params.on_click)) {
  top_level_->AddButton(this);
}

PushButton::~PushButton() {
  if (top_level_) top_level_->RemoveButton(this);
}

bool PushButton::Contains(double x, double y) const {
  return x >= left_ && y >= top_ && x < left_ + width_ && y < top_ + height_;
}

void PushButton::Paint(Image& image, int s) {
  const bool pressed = (mouse_down_ && hover_) || key_down_;
  const bool hot = hover_ && top_level_ && !top_level_->connection().Blocked(top_level_);
  const look::ButtonColors colors = pressed ? look::kButtonPressed
                                    : hot   ? look::kButtonHover
                                            : look::kButtonNormal;
  const Box whole = Scaled(left_, top_, width_, height_, s);
  image.Fill(whole, ArgbOf(colors.border));
  if (width_ > 2 && height_ > 2) {
    // A focused button at rest has a two-pixel accent border.
    const bool accent = focused_ && !pressed && !hot && width_ > 4 && height_ > 4;
    if (accent) image.Fill(whole, ArgbOf(look::kFocusBorder));
    const int inset = accent ? 2 : 1;
    image.Fill(Scaled(left_ + inset, top_ + inset, width_ - 2 * inset, height_ - 2 * inset, s),
               ArgbOf(colors.face));
  }

  Font& font = top_level_->connection().font();
  const Font::Metrics metrics = font.MetricsAt(s);
  const int x = static_cast<int>(whole.left) + (width_ * s - font.Width(caption_, s)) / 2;
  const int y = static_cast<int>(whole.top) + (height_ * s - metrics.height) / 2 + metrics.ascent;
  font.Draw(image, whole, x, y, caption_, look::kText, s);

  if (focused_ && width_ > 8 && height_ > 8) {
    // The dotted focus rectangle, one program pixel on and one off, 3 pixels in.
    const std::uint32_t ink = ArgbOf(look::kText);
    const int l = left_ + 3, t = top_ + 3, r = left_ + width_ - 4, b = top_ + height_ - 4;
    for (int x = l; x <= r; x += 2) {
      image.Fill(Scaled(x, t, 1, 1, s), ink);
      image.Fill(Scaled(x, b, 1, 1, s), ink);
    }
    for (int y = t; y <= b; y += 2) {
      image.Fill(Scaled(l, y, 1, 1, s), ink);
      image.Fill(Scaled(r, y, 1, 1, s), ink);
    }
  }
  top_level_->Damage(whole);
}

void PushButton::Changed() {
  if (top_level_) top_level_->RepaintButton(this);
}

void PushButton::PointerMoved(bool inside) {
  if (inside == hover_) return;
  hover_ = inside;
  Changed();
}

void PushButton::PointerLeft() {
  if (!hover_) return;
  hover_ = false;
  Changed();
}

void PushButton::PointerButton(bool pressed, bool inside) {
  hover_ = inside;
  if (pressed) {
    mouse_down_ = true;
    Changed();
    return;
  }
  if (!mouse_down_) return;
  // The compositor keeps sending the pointer to this surface while the button is held, so the
  // release comes here wherever it happens; it clicks only over the button.
  mouse_down_ = false;
  Changed();
  if (inside) Click();
}

void PushButton::KeyDown(xkb_keysym_t key) {
  if (key == XKB_KEY_space) {
    if (key_down_) return;
    key_down_ = true;
    Changed();
  } else if (key == XKB_KEY_Return || key == XKB_KEY_KP_Enter) {
    Click();
  }
}

void PushButton::KeyUp(xkb_keysym_t key) {
  if (key != XKB_KEY_space || !key_down_) return;
  key_down_ = false;
  Changed();
  Click();
}

void PushButton::SetFocused(bool focused) {
  if (focused == focused_) return;
  focused_ = focused;
  if (!focused) key_down_ = false;
  Changed();
}

void PushButton::Click() {
  // After the events being dispatched: the handler may throw, or run an error box's loop.
  if (top_level_ && on_click_) top_level_->connection().Defer(on_click_);
}

// ---------------------------------------------------------------------------------------------

TopLevel::TopLevel(std::shared_ptr<Connection> connection, Options options)
    : connection_(std::move(connection)),
      options_(std::move(options)),
      width_(std::max(1, options_.width)),
      height_(std::max(1, options_.height)) {
  Connection& c = *connection_;
  scale_ = c.ScaleOf({});
  surface_ = wl_compositor_create_surface(c.compositor());
  wl_surface_add_listener(surface_, &kSurfaceListener, this);
  c.Add(this);

  if (c.decoration_manager()) {
    xdg_surface_ = xdg_wm_base_get_xdg_surface(c.wm_base(), surface_);
    xdg_surface_add_listener(xdg_surface_, &kXdgSurfaceListener, this);
    xdg_toplevel_ = xdg_surface_get_toplevel(xdg_surface_);
    xdg_toplevel_add_listener(xdg_toplevel_, &kToplevelListener, this);
    xdg_toplevel_set_title(xdg_toplevel_, options_.title.c_str());
    xdg_toplevel_set_app_id(xdg_toplevel_, kCarpetAppId);
    if (options_.parent && options_.parent->xdg_toplevel_) {
      xdg_toplevel_set_parent(xdg_toplevel_, options_.parent->xdg_toplevel_);
    }
    if (options_.fixed_size) {
      xdg_toplevel_set_min_size(xdg_toplevel_, width_, height_);
      xdg_toplevel_set_max_size(xdg_toplevel_, width_, height_);
    }
    decoration_ =
        zxdg_decoration_manager_v1_get_toplevel_decoration(c.decoration_manager(), xdg_toplevel_);
    zxdg_toplevel_decoration_v1_add_listener(decoration_, &kDecorationListener, this);
    zxdg_toplevel_decoration_v1_set_mode(decoration_, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
  } else {
    // No frames from the compositor: libdecor draws them around our surface.
    try {
      MakeFrame();
    } catch (const std::runtime_error&) {
      c.Remove(this);
      wl_surface_destroy(surface_);
      throw;
    }
  }
}

void TopLevel::MakeFrame() {
  frame_ = libdecor_decorate(connection_->Decorations(), surface_, &kFrameInterface, this);
  if (!frame_)
    throw std::runtime_error("cannot make a window frame for \"" + options_.title + "\"");
  libdecor_frame_set_title(frame_, options_.title.c_str());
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

void TopLevel::UseFrame() {
  zxdg_toplevel_decoration_v1_destroy(decoration_);
  xdg_toplevel_destroy(xdg_toplevel_);
  xdg_surface_destroy(xdg_surface_);
  decoration_ = nullptr;
  xdg_toplevel_ = nullptr;
  xdg_surface_ = nullptr;
  try {
    MakeFrame();
  } catch (const std::runtime_error& error) {
    // In the compositor's event, where nothing may be thrown: the window cannot be shown.
    Fatal(error.what());
  }
  if (mapped_) libdecor_frame_map(frame_);
}

TopLevel::~TopLevel() {
  for (PushButton* button : buttons_) button->Detach();
  connection_->Remove(this);
  if (decoration_) zxdg_toplevel_decoration_v1_destroy(decoration_);
  if (xdg_toplevel_) xdg_toplevel_destroy(xdg_toplevel_);
  if (xdg_surface_) xdg_surface_destroy(xdg_surface_);
  if (frame_) libdecor_frame_unref(frame_);
  buffers_.clear();
  stale_.clear();
  wl_surface_destroy(surface_);
  connection_->Flush();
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
  connection_->Flush();
}

void TopLevel::OnToplevelConfigure(std::int32_t width, std::int32_t height) {
  pending_width_ = width;
  pending_height_ = height;
}

void TopLevel::OnDecorationConfigure(std::uint32_t mode) {
  frame_wanted_ = mode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE;
}

void TopLevel::OnSurfaceConfigure(std::uint32_t serial) {
  if (frame_wanted_ && !configured_) {
    // The compositor offers frames but leaves drawing ours to us, before we showed anything:
    // the surface is given the role afresh, through libdecor, which draws the frame.
    UseFrame();
    return;
  }
  xdg_surface_ack_configure(xdg_surface_, serial);
  // Zero leaves the size to us.
  Resize(pending_width_ > 0 ? pending_width_ : width_,
         pending_height_ > 0 ? pending_height_ : height_);
  configured_ = true;
  needs_commit_ = true;
  Commit();
}

void TopLevel::OnFrameConfigure(libdecor_configuration* configuration) {
  int width = 0, height = 0;
  if (!libdecor_configuration_get_content_size(configuration, frame_, &width, &height) ||
      width <= 0 || height <= 0) {
    width = width_;
    height = height_;
  }
  libdecor_state* state = libdecor_state_new(width, height);
  libdecor_frame_commit(frame_, state, configuration);
  libdecor_state_free(state);
  Resize(width, height);
  configured_ = true;
  needs_commit_ = true;
  Commit();
}

void TopLevel::OnSurfaceEnter(wl_output* output) {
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
  // A window on no output keeps the scale it had.
  if (entered_.empty()) return;
  const int scale = connection_->ScaleOf(entered_);
  if (scale == scale_) return;
  scale_ = scale;
  if (configured_) {
    Resize(width_, height_);
    needs_commit_ = true;
  }
}

void TopLevel::Resize(std::int32_t width, std::int32_t height) {
  if (current_ && width == width_ && height == height_ && scale_ == buffer_scale_) return;
  width_ = width;
  height_ = height;
  DropBuffers();
  std::unique_ptr<Buffer> buffer =
      Buffer::Create(connection_->shm(), width_ * scale_, height_ * scale_);
  if (!buffer)
    Fatal("out of memory for a window of " + std::to_string(width_) + " x " +
          std::to_string(height_) + " pixels");
  wl_buffer_add_listener(buffer->handle(), &kBufferListener, this);
  current_ = buffer.get();
  buffers_.push_back(std::move(buffer));
  buffer_scale_ = scale_;
  wl_surface_set_buffer_scale(surface_, scale_);

  Image& image = current_->image();
  PaintBackground(image, scale_);
  for (PushButton* button : buttons_) button->Paint(image, scale_);
  damage_ = image.Bounds();
  OnNewBuffer();
}

void TopLevel::DropBuffers() {
  for (auto& buffer : buffers_) {
    if (buffer->busy) stale_.push_back(std::move(buffer));
  }
  buffers_.clear();
  current_ = nullptr;
}

void TopLevel::OnBufferRelease(wl_buffer* handle) {
  for (auto& buffer : buffers_) {
    if (buffer->handle() == handle) buffer->busy = false;
  }
  std::erase_if(stale_, [&](const auto& buffer) { return buffer->handle() == handle; });
}

Buffer* TopLevel::FreeBuffer() {
  for (auto& buffer : buffers_) {
    if (!buffer->busy && buffer.get() != current_) return buffer.get();
  }
  std::unique_ptr<Buffer> buffer =
      Buffer::Create(connection_->shm(), current_->image().width, current_->image().height);
  if (!buffer) return nullptr;
  wl_buffer_add_listener(buffer->handle(), &kBufferListener, this);
  buffers_.push_back(std::move(buffer));
  return buffers_.back().get();
}

Image* TopLevel::Writable() {
  if (!current_) return nullptr;
  if (current_->busy) {
    // Never draw into what the compositor may be reading: carry the picture over to a free
    // buffer and draw there.
    Buffer* next = FreeBuffer();
    if (!next) Fatal("out of memory for the window's buffers");
    const Image& from = current_->image();
    std::memcpy(next->image().pixels, from.pixels,
                static_cast<std::size_t>(from.width) * static_cast<std::size_t>(from.height) * 4);
    current_ = next;
  }
  return &current_->image();
}

void TopLevel::Damage(const Box& box) {
  damage_ = damage_.Union(box);
  needs_commit_ = true;
}

void TopLevel::Commit() {
  if (!configured_ || !current_ || !needs_commit_) return;
  wl_surface_attach(surface_, current_->handle(), 0, 0);
  const Box d = damage_.Intersect(current_->image().Bounds());
  if (!d.Empty()) {
    wl_surface_damage_buffer(
        surface_, static_cast<std::int32_t>(d.left), static_cast<std::int32_t>(d.top),
        static_cast<std::int32_t>(d.right - d.left), static_cast<std::int32_t>(d.bottom - d.top));
  }
  wl_surface_commit(surface_);
  current_->busy = true;
  damage_ = {};
  needs_commit_ = false;
}

void TopLevel::AddButton(PushButton* button) {
  buttons_.push_back(button);
  ShowFocus();
  RepaintButton(button);
}

void TopLevel::RemoveButton(PushButton* button) {
  std::erase(buttons_, button);
  if (pointer_button_ == button) pointer_button_ = nullptr;
  if (focus_ >= buttons_.size()) focus_ = 0;
  ShowFocus();
  // What it covered shows the background again only when the window is next painted afresh.
}

void TopLevel::RepaintButton(PushButton* button) {
  if (Image* image = Writable()) button->Paint(*image, scale_);
}

PushButton* TopLevel::Focused() const {
  return buttons_.empty() ? nullptr : buttons_[focus_];
}

void TopLevel::ShowFocus() {
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    buttons_[i]->SetFocused(keyboard_focused_ && i == focus_);
  }
}

void TopLevel::KeyboardFocus(bool focused) {
  keyboard_focused_ = focused;
  ShowFocus();
}

void TopLevel::Key(xkb_keysym_t key, bool pressed, bool shift) {
  PushButton* focused = Focused();
  if (!focused) return;
  if (!pressed) {
    focused->KeyUp(key);
    return;
  }
  if ((key == XKB_KEY_Tab || key == XKB_KEY_ISO_Left_Tab) && buttons_.size() > 1) {
    const std::size_t n = buttons_.size();
    focus_ = shift ? (focus_ + n - 1) % n : (focus_ + 1) % n;
    ShowFocus();
  } else {
    focused->KeyDown(key);
  }
}

void TopLevel::PointerEnter(double x, double y) {
  PointerMotion(x, y);
}

void TopLevel::PointerLeave() {
  for (PushButton* button : buttons_) {
    if (button != pointer_button_) button->PointerLeft();
  }
}

void TopLevel::PointerMotion(double x, double y) {
  last_x_ = x;
  last_y_ = y;
  for (PushButton* button : buttons_) {
    // While a button is held, only it follows the pointer.
    if (!pointer_button_ || button == pointer_button_) button->PointerMoved(button->Contains(x, y));
  }
}

void TopLevel::PointerButton(bool pressed) {
  if (pressed) {
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
      if (buttons_[i]->Contains(last_x_, last_y_)) {
        pointer_button_ = buttons_[i];
        focus_ = i;
        ShowFocus();
        pointer_button_->PointerButton(true, true);
        return;
      }
    }
    return;
  }
  PushButton* button = pointer_button_;
  pointer_button_ = nullptr;
  if (button) button->PointerButton(false, button->Contains(last_x_, last_y_));
}

}  // namespace platform::wayland
