// The least a Wayland program can do to look and act like the carpet program: one 601 x 483
// xdg_toplevel with server-side decorations, a button face with a dark bar for its caption drawn
// straight into a shm buffer, and on a click over it the same 586 rectangles filled into the
// buffer, then one commit. It never draws into a buffer the compositor holds. carpet-wayland-e2e
// measures the program against this.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "carpet/carpet.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

constexpr int kWidth = 601, kHeight = 483;
constexpr int kButtonX = 520, kButtonY = 8, kButtonWidth = 75, kButtonHeight = 25;
constexpr int kPaintX = 9, kPaintY = 9;

// The compositor may read the pixels from the commit that hands the buffer over until its release
// event; busy spans exactly that time.
struct Buffer {
  wl_buffer* buffer = nullptr;
  std::uint32_t* pixels = nullptr;
  bool busy = false;
};

// The registry, surface, toplevel and pointer listeners share this as their data pointer. It must
// stay at one address, since current points into its own buffers array.
struct Client {
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  wl_seat* seat = nullptr;
  xdg_wm_base* wm_base = nullptr;
  zxdg_decoration_manager_v1* decorations = nullptr;
  wl_surface* surface = nullptr;
  xdg_surface* xdg = nullptr;
  Buffer buffers[2];
  Buffer* current = nullptr;
  // Last pointer position from enter or motion, in surface coordinates. It is kept because a
  // button event carries no position.
  double x = 0, y = 0;
  bool configured = false, closed = false;

  void Fill(int l, int t, int r, int b, std::uint32_t argb) {
    // Right and bottom are exclusive. Clamping to the window keeps every write inside the buffer,
    // and a range without rows writes nothing.
    l = std::max(l, 0), t = std::max(t, 0), r = std::min(r, kWidth), b = std::min(b, kHeight);
    for (int row = t; row < b; ++row)
      std::fill(current->pixels + row * kWidth + l, current->pixels + row * kWidth + r, argb);
  }
  // A free buffer holding what is shown.
  void Writable() {
    // An idle buffer already holds the last picture, so it can be drawn on in place.
    if (!current->busy) return;
    Buffer* next = current == &buffers[0] ? &buffers[1] : &buffers[0];
    // A commit shows the whole buffer, so the button and earlier drawing must be carried over: 601
    // * 483 * 4 = 1161132 bytes.
    std::memcpy(next->pixels, current->pixels, kWidth * kHeight * 4);
    current = next;
  }
  // Attach and damage are only pending until the commit applies them together. After this call,
  // drawing has to go through Writable first.
  void Commit() {
    wl_surface_attach(surface, current->buffer, 0, 0);
    wl_surface_damage_buffer(surface, 0, 0, kWidth, kHeight);
    wl_surface_commit(surface);
    current->busy = true;
  }
  // DrawPress calls this for each figure, in paint-area coordinates. For example, 0, 0, 10, 10
  // becomes 9, 9, 19, 19: white covers 10 to 17 and the black ring lies on 9 and 18 in both
  // directions.
  void Rectangle(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
    l += kPaintX, r += kPaintX, t += kPaintY, b += kPaintY;
    Fill(l + 1, t + 1, r - 1, b - 1, 0xFFFFFFFF);
    Fill(l, t, r, t + 1, 0xFF000000);
    Fill(l, b - 1, r, b, 0xFF000000);
    Fill(l, t, l + 1, b, 0xFF000000);
    Fill(r - 1, t, r, b, 0xFF000000);
  }
};

// The data here is the single Buffer, not the Client, so each release frees just the buffer it
// names.
const wl_buffer_listener kBufferListener{
    [](void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }};

// A client that leaves pings unanswered may be treated as hung.
const xdg_wm_base_listener kWmBaseListener{
    [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }};

const xdg_surface_listener kXdgSurfaceListener{
    [](void* data, xdg_surface* xdg, std::uint32_t serial) {
      auto* c = static_cast<Client*>(data);
      xdg_surface_ack_configure(xdg, serial);
      // A later configure changes nothing in the picture. The commit without a new attach makes
      // the acknowledgement take effect and keeps the current content.
      if (c->configured) {
        wl_surface_commit(c->surface);
        return;
      }
      // xdg-shell forbids attaching a buffer before the first configure is acknowledged, so the
      // first frame is drawn here and not in main.
      c->configured = true;
      c->Fill(0, 0, kWidth, kHeight, 0xFFF0F0F0);
      // The border is what remains of this 75 x 25 fill once the 73 x 23 face is laid over it.
      c->Fill(kButtonX, kButtonY, kButtonX + kButtonWidth, kButtonY + kButtonHeight, 0xFFADADAD);
      c->Fill(kButtonX + 1, kButtonY + 1, kButtonX + kButtonWidth - 1, kButtonY + kButtonHeight - 1,
              0xFFE1E1E1);
      // The bar is 43 x 8 pixels, with 16 free on its left and 16 on its right (75 - 59).
      c->Fill(kButtonX + 16, kButtonY + 9, kButtonX + 59, kButtonY + 17, 0xFF000000);
      c->Commit();
    }};

// The slots follow the protocol's event order. The proposed sizes are ignored because the window
// has one fixed size; only close changes any state.
const xdg_toplevel_listener kToplevelListener{
    [](void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {},
    [](void* data, xdg_toplevel*) { static_cast<Client*>(data)->closed = true; },
    [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    [](void*, xdg_toplevel*, wl_array*) {}};

const wl_pointer_listener kPointerListener{
    [](void* data, wl_pointer*, std::uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
      static_cast<Client*>(data)->x = wl_fixed_to_double(x);
      static_cast<Client*>(data)->y = wl_fixed_to_double(y);
    },
    [](void*, wl_pointer*, std::uint32_t, wl_surface*) {},
    [](void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
      static_cast<Client*>(data)->x = wl_fixed_to_double(x);
      static_cast<Client*>(data)->y = wl_fixed_to_double(y);
    },
    [](void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
       std::uint32_t state) {
      auto* c = static_cast<Client*>(data);
      // The press is skipped and the release acts, so one click draws once.
      if (button != BTN_LEFT || state != WL_POINTER_BUTTON_STATE_RELEASED) return;
      // The far edges are exclusive: x = 594.9 still hits the button, 595 (520 + 75) does not.
      if (c->x < kButtonX || c->y < kButtonY || c->x >= kButtonX + kButtonWidth ||
          c->y >= kButtonY + kButtonHeight) {
        return;
      }
      // Writable has to come first, because Rectangle draws into whatever current points to.
      c->Writable();
      carpet::DrawPress(*c);
      c->Commit();
    },
    [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},
    [](void*, wl_pointer*) {},
    [](void*, wl_pointer*, std::uint32_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::int32_t) {}};

const wl_registry_listener kRegistryListener{
    [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
       std::uint32_t) {
      auto* c = static_cast<Client*>(data);
      const auto is = [&](const wl_interface& i) { return std::strcmp(interface, i.name) == 0; };
      if (is(wl_compositor_interface)) {
        // Version 4 is the first whose surfaces accept wl_surface_damage_buffer, which Commit
        // uses.
        c->compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
      } else if (is(wl_shm_interface)) {
        c->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
      } else if (is(wl_seat_interface) && !c->seat) {
        c->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
      } else if (is(xdg_wm_base_interface)) {
        c->wm_base =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(c->wm_base, &kWmBaseListener, c);
      } else if (is(zxdg_decoration_manager_v1_interface)) {
        c->decorations = static_cast<zxdg_decoration_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_decoration_manager_v1_interface, 1));
      }
    },
    [](void*, wl_registry*, std::uint32_t) {}};

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "carpet-wayland-baseline: cannot connect to the compositor\n");
    return 1;
  }
  Client c;
  wl_registry_add_listener(wl_display_get_registry(display), &kRegistryListener, &c);
  // Blocks until the server has handled the registry request, so the globals it announced are
  // bound before the check below.
  wl_display_roundtrip(display);
  // Decorations are left out of this check: without that global the window still works and the
  // mode request is skipped.
  if (!c.compositor || !c.shm || !c.wm_base || !c.seat) return 1;

  const int size = kWidth * kHeight * 4;
  const int fd = memfd_create("baseline", MFD_CLOEXEC);
  // One file backs both buffers, the second starting at byte offset size.
  if (fd < 0 || ftruncate(fd, 2 * size) != 0) return 1;
  auto* memory = static_cast<std::uint8_t*>(
      mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  wl_shm_pool* pool = wl_shm_create_pool(c.shm, fd, 2 * size);
  for (int i = 0; i < 2; ++i) {
    c.buffers[i].pixels = reinterpret_cast<std::uint32_t*>(memory + i * size);
    // The stride is exactly kWidth * 4, which lets Fill step from row to row by kWidth pixels.
    // XRGB ignores the top byte of each pixel.
    c.buffers[i].buffer = wl_shm_pool_create_buffer(pool, i * size, kWidth, kHeight, kWidth * 4,
                                                    WL_SHM_FORMAT_XRGB8888);
    wl_buffer_add_listener(c.buffers[i].buffer, &kBufferListener, &c.buffers[i]);
  }
  // Must be set before events are dispatched, as the first configure draws through current.
  c.current = &c.buffers[0];
  wl_pointer_add_listener(wl_seat_get_pointer(c.seat), &kPointerListener, &c);

  c.surface = wl_compositor_create_surface(c.compositor);
  c.xdg = xdg_wm_base_get_xdg_surface(c.wm_base, c.surface);
  xdg_surface_add_listener(c.xdg, &kXdgSurfaceListener, &c);
  xdg_toplevel* toplevel = xdg_surface_get_toplevel(c.xdg);
  xdg_toplevel_add_listener(toplevel, &kToplevelListener, &c);
  xdg_toplevel_set_title(toplevel, "carpet-baseline");
  xdg_toplevel_set_app_id(toplevel, "io.github.carpet.Carpet");
  if (c.decorations) {
    zxdg_toplevel_decoration_v1_set_mode(
        zxdg_decoration_manager_v1_get_toplevel_decoration(c.decorations, toplevel),
        ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
  }
  // This commit carries no buffer; it asks for the first configure, whose listener draws and shows
  // the window.
  wl_surface_commit(c.surface);
  // Each dispatch sends queued requests, waits for events and runs the listeners. The loop ends on
  // a close event or when the connection fails.
  while (!c.closed && wl_display_dispatch(display) >= 0) {
  }
  // The process ends here; the compositor frees what it held for us.
  return 0;
}
