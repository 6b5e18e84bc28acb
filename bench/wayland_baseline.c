/* The least a Wayland program can do to look and act like the carpet program, in C with no C++
   runtime: one 601 x 483 xdg_toplevel with server-side decorations, a button face with a dark
   bar for its caption drawn straight into a shm buffer, and on a click over it the same 586
   rectangles filled into the buffer, then one commit. It never draws into a buffer the
   compositor holds. carpet-wayland-e2e measures the program against this. */
#define _GNU_SOURCE
#include <linux/input-event-codes.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "carpet_press.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

/* Runs a fixed-size Wayland window whose pixels are written by the CPU into shared memory. main
   binds the globals, lays out two buffers in one mapping, creates the window and then dispatches
   events until a close request or an error. The callbacks share one client struct as their user
   data. The first configure paints the button face and commits it; later a left-button release
   over the button runs Writable, DrawPress and Commit, in that order, because Fill writes to
   whichever buffer current points at. */
enum { kWidth = 601, kHeight = 483 };
enum { kButtonX = 520, kButtonY = 8, kButtonWidth = 75, kButtonHeight = 25 };
enum { kPaintX = 9, kPaintY = 9 };

/* One half of the shared mapping. busy is set by Commit and cleared when the compositor's release
   event arrives; the listener's user data is this struct itself, so the event finds its own flag. */
struct buffer {
  struct wl_buffer* buffer;
  uint32_t* pixels;
  int busy;
};

struct client {
  struct wl_compositor* compositor;
  struct wl_shm* shm;
  struct wl_seat* seat;
  struct xdg_wm_base* wm_base;
  struct zxdg_decoration_manager_v1* decorations;
  struct wl_surface* surface;
  struct xdg_surface* xdg;
  struct buffer buffers[2];
  struct buffer* current;
  /* Last pointer position in surface coordinates. Button events carry no position, so
     PointerButton depends on the enter and motion handlers having stored it. */
  double x, y;
  int configured, closed;
};

static int Min(int a, int b) { return a < b ? a : b; }
static int Max(int a, int b) { return a > b ? a : b; }

/* Fills columns l to r - 1 and rows t to b - 1, clipped to the buffer. A rectangle left empty or
   inverted by the clipping draws nothing, since the loops never start: l = 600, r = 700 paints
   just column 600. */
static void Fill(struct client* c, int l, int t, int r, int b, uint32_t argb) {
  l = Max(l, 0), t = Max(t, 0), r = Min(r, kWidth), b = Min(b, kHeight);
  for (int row = t; row < b; ++row) {
    uint32_t* line = c->current->pixels + row * kWidth;
    for (int x = l; x < r; ++x) line[x] = argb;
  }
}

/* A free buffer holding what is shown. */
static void Writable(struct client* c) {
  /* While the compositor has not released the current buffer, drawing moves to the other one. */
  if (!c->current->busy) return;
  struct buffer* next = c->current == &c->buffers[0] ? &c->buffers[1] : &c->buffers[0];
  /* A press paints just the rectangles, so the background and the button must be carried over
     before current switches. */
  memcpy(next->pixels, c->current->pixels, kWidth * kHeight * 4);
  c->current = next;
}

/* Attach and damage are pending state that takes effect together at the commit. The damage covers
   the whole buffer, so callers need not track what they changed. */
static void Commit(struct client* c) {
  wl_surface_attach(c->surface, c->current->buffer, 0, 0);
  wl_surface_damage_buffer(c->surface, 0, 0, kWidth, kHeight);
  wl_surface_commit(c->surface);
  c->current->busy = 1;
}

/* Offsets each rectangle by the paint origin and draws a white interior with a one-pixel black
   border inside its bounds. Edges 0 and 10 become 9 and 19: white fills 10 to 17, black lies at 9
   and 18. Array order matters where rectangles overlap, as later ones cover earlier ones. */
static void DrawPress(struct client* c) {
  for (size_t i = 0; i < sizeof kPress / sizeof kPress[0]; ++i) {
    const int l = kPress[i].left + kPaintX, r = kPress[i].right + kPaintX;
    const int t = kPress[i].top + kPaintY, b = kPress[i].bottom + kPaintY;
    Fill(c, l + 1, t + 1, r - 1, b - 1, 0xFFFFFFFF);
    Fill(c, l, t, r, t + 1, 0xFF000000);
    Fill(c, l, b - 1, r, b, 0xFF000000);
    Fill(c, l, t, l + 1, b, 0xFF000000);
    Fill(c, r - 1, t, r, b, 0xFF000000);
  }
}

static void BufferRelease(void* data, struct wl_buffer* buffer) {
  (void)buffer;
  ((struct buffer*)data)->busy = 0;
}
static const struct wl_buffer_listener kBufferListener = {.release = BufferRelease};

static void WmBasePing(void* data, struct xdg_wm_base* base, uint32_t serial) {
  (void)data;
  /* The pong must return the ping's serial, or the compositor may treat the window as
     unresponsive. */
  xdg_wm_base_pong(base, serial);
}
static const struct xdg_wm_base_listener kWmBaseListener = {.ping = WmBasePing};

static void XdgSurfaceConfigure(void* data, struct xdg_surface* xdg, uint32_t serial) {
  struct client* c = data;
  /* The acknowledgement must precede the commit that answers this configure. */
  xdg_surface_ack_configure(xdg, serial);
  /* Later configures change nothing in the picture; a commit without a new attach applies the
     acknowledged state and keeps the shown buffer. */
  if (c->configured) {
    wl_surface_commit(c->surface);
    return;
  }
  /* xdg-shell forbids attaching a buffer before the first configure, so the first drawing happens
     here and not in main. */
  c->configured = 1;
  Fill(c, 0, 0, kWidth, kHeight, 0xFFF0F0F0);
  Fill(c, kButtonX, kButtonY, kButtonX + kButtonWidth, kButtonY + kButtonHeight, 0xFFADADAD);
  /* Inset by one pixel on each side, which leaves the darker fill beneath visible as the button's
     border. */
  Fill(c, kButtonX + 1, kButtonY + 1, kButtonX + kButtonWidth - 1, kButtonY + kButtonHeight - 1,
       0xFFE1E1E1);
  /* Stands in for the caption text: columns 536 to 578, rows 17 to 24. */
  Fill(c, kButtonX + 16, kButtonY + 9, kButtonX + 59, kButtonY + 17, 0xFF000000);
  Commit(c);
}
static const struct xdg_surface_listener kXdgSurfaceListener = {.configure = XdgSurfaceConfigure};

/* The suggested size is ignored because the buffers have a fixed size. */
static void ToplevelConfigure(void* data, struct xdg_toplevel* toplevel, int32_t width,
                              int32_t height, struct wl_array* states) {
  (void)data, (void)toplevel, (void)width, (void)height, (void)states;
}
static void ToplevelClose(void* data, struct xdg_toplevel* toplevel) {
  (void)toplevel;
  ((struct client*)data)->closed = 1;
}
static void ToplevelBounds(void* data, struct xdg_toplevel* toplevel, int32_t width,
                           int32_t height) {
  (void)data, (void)toplevel, (void)width, (void)height;
}
static void ToplevelCapabilities(void* data, struct xdg_toplevel* toplevel,
                                 struct wl_array* capabilities) {
  (void)data, (void)toplevel, (void)capabilities;
}
/* libwayland aborts when an event arrives for a null handler, so even events of no interest get an
   empty function. */
static const struct xdg_toplevel_listener kToplevelListener = {
    .configure = ToplevelConfigure,
    .close = ToplevelClose,
    .configure_bounds = ToplevelBounds,
    .wm_capabilities = ToplevelCapabilities};

/* Stores the position too, since a click can follow an enter without any motion between. */
static void PointerEnter(void* data, struct wl_pointer* pointer, uint32_t serial,
                         struct wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
  (void)pointer, (void)serial, (void)surface;
  struct client* c = data;
  c->x = wl_fixed_to_double(x);
  c->y = wl_fixed_to_double(y);
}
static void PointerLeave(void* data, struct wl_pointer* pointer, uint32_t serial,
                         struct wl_surface* surface) {
  (void)data, (void)pointer, (void)serial, (void)surface;
}
static void PointerMotion(void* data, struct wl_pointer* pointer, uint32_t time, wl_fixed_t x,
                          wl_fixed_t y) {
  (void)pointer, (void)time;
  struct client* c = data;
  c->x = wl_fixed_to_double(x);
  c->y = wl_fixed_to_double(y);
}
static void PointerButton(void* data, struct wl_pointer* pointer, uint32_t serial, uint32_t time,
                          uint32_t button, uint32_t state) {
  (void)pointer, (void)serial, (void)time;
  struct client* c = data;
  if (button != BTN_LEFT || state != WL_POINTER_BUTTON_STATE_RELEASED) return;
  /* Half-open bounds, matching Fill: x from 520 up to but not including 595, y from 8 up to but
     not including 33. */
  if (c->x < kButtonX || c->y < kButtonY || c->x >= kButtonX + kButtonWidth ||
      c->y >= kButtonY + kButtonHeight) {
    return;
  }
  Writable(c);
  DrawPress(c);
  Commit(c);
}
static void PointerAxis(void* data, struct wl_pointer* pointer, uint32_t time, uint32_t axis,
                        wl_fixed_t value) {
  (void)data, (void)pointer, (void)time, (void)axis, (void)value;
}
static const struct wl_pointer_listener kPointerListener = {.enter = PointerEnter,
                                                            .leave = PointerLeave,
                                                            .motion = PointerMotion,
                                                            .button = PointerButton,
                                                            .axis = PointerAxis};

static void RegistryGlobal(void* data, struct wl_registry* registry, uint32_t name,
                           const char* interface, uint32_t version) {
  (void)version;
  struct client* c = data;
  if (strcmp(interface, wl_compositor_interface.name) == 0) {
    /* wl_surface_damage_buffer, used in Commit, needs version 4 of the compositor interface. */
    c->compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 4);
  } else if (strcmp(interface, wl_shm_interface.name) == 0) {
    c->shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
  } else if (strcmp(interface, wl_seat_interface.name) == 0 && !c->seat) {
    /* The first seat announced is kept. Binding at version 1 limits its pointer to the five events
       that kPointerListener handles; a higher version would need more handlers. */
    c->seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
  } else if (strcmp(interface, xdg_wm_base_interface.name) == 0) {
    c->wm_base = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
    xdg_wm_base_add_listener(c->wm_base, &kWmBaseListener, c);
  } else if (strcmp(interface, zxdg_decoration_manager_v1_interface.name) == 0) {
    c->decorations = wl_registry_bind(registry, name, &zxdg_decoration_manager_v1_interface, 1);
  }
}
static void RegistryGlobalRemove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data, (void)registry, (void)name;
}
static const struct wl_registry_listener kRegistryListener = {
    .global = RegistryGlobal, .global_remove = RegistryGlobalRemove};

int main(void) {
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "carpet-wayland-baseline: cannot connect to the compositor\n");
    return 1;
  }
  /* Static storage starts zeroed, which the null checks on the globals and the configured, closed
     and busy flags rely on. */
  static struct client c;
  wl_registry_add_listener(wl_display_get_registry(display), &kRegistryListener, &c);
  /* Waits until the registry's initial announcements have been handled; before that the globals
     below would still be null. */
  wl_display_roundtrip(display);
  if (!c.compositor || !c.shm || !c.wm_base || !c.seat) return 1;

  /* 601 * 483 * 4 = 1161132 bytes per buffer, so the second begins at offset 1161132 and the file
     holds 2322264. */
  const int size = kWidth * kHeight * 4;
  const int fd = memfd_create("baseline", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, 2 * size) != 0) return 1;
  uint8_t* memory = mmap(NULL, 2 * (size_t)size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) return 1;
  struct wl_shm_pool* pool = wl_shm_create_pool(c.shm, fd, 2 * size);
  for (int i = 0; i < 2; ++i) {
    c.buffers[i].pixels = (uint32_t*)(memory + i * size);
    /* The offset must match the pixels pointer above, and the stride of 2404 bytes must match
       Fill's row step of kWidth pixels. XRGB ignores the top byte of each colour. */
    c.buffers[i].buffer = wl_shm_pool_create_buffer(pool, i * size, kWidth, kHeight, kWidth * 4,
                                                    WL_SHM_FORMAT_XRGB8888);
    wl_buffer_add_listener(c.buffers[i].buffer, &kBufferListener, &c.buffers[i]);
  }
  c.current = &c.buffers[0];
  wl_pointer_add_listener(wl_seat_get_pointer(c.seat), &kPointerListener, &c);

  c.surface = wl_compositor_create_surface(c.compositor);
  c.xdg = xdg_wm_base_get_xdg_surface(c.wm_base, c.surface);
  xdg_surface_add_listener(c.xdg, &kXdgSurfaceListener, &c);
  struct xdg_toplevel* toplevel = xdg_surface_get_toplevel(c.xdg);
  xdg_toplevel_add_listener(toplevel, &kToplevelListener, &c);
  xdg_toplevel_set_title(toplevel, "carpet-baseline");
  xdg_toplevel_set_app_id(toplevel, "io.github.carpet.Carpet");
  /* The decoration manager is optional; without it the window runs with no decoration request. */
  if (c.decorations) {
    zxdg_toplevel_decoration_v1_set_mode(
        zxdg_decoration_manager_v1_get_toplevel_decoration(c.decorations, toplevel),
        ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
  }
  /* This first commit carries no buffer. It asks the compositor for the initial configure, which
     triggers the first drawing. */
  wl_surface_commit(c.surface);
  /* Each dispatch sends queued requests, waits for events and runs the handlers; a negative
     result, such as a lost connection, also ends the loop. */
  while (!c.closed && wl_display_dispatch(display) >= 0) {
  }
  /* The process ends here; the compositor frees what it held for us. */
  return 0;
}
