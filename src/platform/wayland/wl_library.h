// The libraries of the Wayland back end, opened at run time rather than linked: libwayland-client
// when the back end is tried, libxkbcommon when a key first needs the keymap, libdecor when the
// compositor leaves the window's frame to us. Every file of the back end includes the Wayland
// headers through this one, whose macros then send each call of a function listed here through
// the table of its library, as if the program were linked with it. The protocols' headers are
// generated for the back end (wayland.xml among them, whose interfaces the program then defines
// itself) and their inline requests call libwayland through the same macros.
#pragma once

#if defined(WAYLAND_CLIENT_H) || defined(WAYLAND_CLIENT_PROTOCOL_H)
#error "wl_library.h must come before any other Wayland header"
#endif

#include <wayland-client-core.h>

#include "platform/loader/library_table.h"

namespace platform::wayland {

// What the back end and the protocols' inline requests call of libwayland-client.
// clang-format off
#define CARPET_WAYLAND_FUNCTIONS(F) \
  F(wl_display_cancel_read)         \
  F(wl_display_connect)             \
  F(wl_display_disconnect)          \
  F(wl_display_dispatch_pending)    \
  F(wl_display_flush)               \
  F(wl_display_get_error)           \
  F(wl_display_get_fd)              \
  F(wl_display_get_protocol_error)  \
  F(wl_display_prepare_read)        \
  F(wl_display_read_events)         \
  F(wl_log_set_handler_client)      \
  F(wl_proxy_add_listener)          \
  F(wl_proxy_destroy)               \
  F(wl_proxy_get_tag)               \
  F(wl_proxy_get_user_data)         \
  F(wl_proxy_get_version)           \
  F(wl_proxy_marshal_flags)         \
  F(wl_proxy_set_tag)
// clang-format on

CARPET_LIBRARY(Wayland, "libwayland-client.so.0", CARPET_WAYLAND_FUNCTIONS)

}  // namespace platform::wayland

#define CARPET_WAYLAND_CALL(name) (::platform::wayland::WaylandLibrary::calls().name)
#define wl_display_cancel_read CARPET_WAYLAND_CALL(wl_display_cancel_read)
#define wl_display_connect CARPET_WAYLAND_CALL(wl_display_connect)
#define wl_display_disconnect CARPET_WAYLAND_CALL(wl_display_disconnect)
#define wl_display_dispatch_pending CARPET_WAYLAND_CALL(wl_display_dispatch_pending)
#define wl_display_flush CARPET_WAYLAND_CALL(wl_display_flush)
#define wl_display_get_error CARPET_WAYLAND_CALL(wl_display_get_error)
#define wl_display_get_fd CARPET_WAYLAND_CALL(wl_display_get_fd)
#define wl_display_get_protocol_error CARPET_WAYLAND_CALL(wl_display_get_protocol_error)
#define wl_display_prepare_read CARPET_WAYLAND_CALL(wl_display_prepare_read)
#define wl_display_read_events CARPET_WAYLAND_CALL(wl_display_read_events)
#define wl_log_set_handler_client CARPET_WAYLAND_CALL(wl_log_set_handler_client)
#define wl_proxy_add_listener CARPET_WAYLAND_CALL(wl_proxy_add_listener)
#define wl_proxy_destroy CARPET_WAYLAND_CALL(wl_proxy_destroy)
#define wl_proxy_get_tag CARPET_WAYLAND_CALL(wl_proxy_get_tag)
#define wl_proxy_get_user_data CARPET_WAYLAND_CALL(wl_proxy_get_user_data)
#define wl_proxy_get_version CARPET_WAYLAND_CALL(wl_proxy_get_version)
#define wl_proxy_marshal_flags CARPET_WAYLAND_CALL(wl_proxy_marshal_flags)
#define wl_proxy_set_tag CARPET_WAYLAND_CALL(wl_proxy_set_tag)

// The protocols, generated for the back end: their requests now call through the table. libdecor's
// header includes <wayland-client.h>, whose protocol part these have already stood in for.
#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wayland-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"
#if CARPET_CURSOR_SHAPE
#include "cursor-shape-v1-client-protocol.h"
#endif
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <libdecor.h>
#include <xkbcommon/xkbcommon.h>

namespace platform::wayland {

// What the keyboard's keymap needs of libxkbcommon.
// clang-format off
#define CARPET_XKB_FUNCTIONS(F)    \
  F(xkb_context_new)               \
  F(xkb_context_unref)             \
  F(xkb_keymap_key_get_syms_by_level) \
  F(xkb_keymap_key_repeats)        \
  F(xkb_keymap_new_from_buffer)    \
  F(xkb_keymap_num_layouts_for_key) \
  F(xkb_keymap_unref)              \
  F(xkb_state_key_get_one_sym)     \
  F(xkb_state_mod_name_is_active)  \
  F(xkb_state_new)                 \
  F(xkb_state_unref)               \
  F(xkb_state_update_mask)
// clang-format on

CARPET_LIBRARY(Xkb, "libxkbcommon.so.0", CARPET_XKB_FUNCTIONS)

// What the window frames need of libdecor.
// clang-format off
#define CARPET_DECOR_FUNCTIONS(F)                \
  F(libdecor_configuration_get_content_size)     \
  F(libdecor_decorate)                           \
  F(libdecor_dispatch)                           \
  F(libdecor_frame_commit)                       \
  F(libdecor_frame_map)                          \
  F(libdecor_frame_set_app_id)                   \
  F(libdecor_frame_set_max_content_size)         \
  F(libdecor_frame_set_min_content_size)         \
  F(libdecor_frame_set_parent)                   \
  F(libdecor_frame_set_title)                    \
  F(libdecor_frame_unref)                        \
  F(libdecor_frame_unset_capabilities)           \
  F(libdecor_get_fd)                             \
  F(libdecor_new)                                \
  F(libdecor_state_free)                         \
  F(libdecor_state_new)                          \
  F(libdecor_unref)
// clang-format on

CARPET_LIBRARY(Decor, "libdecor-0.so.0", CARPET_DECOR_FUNCTIONS)

}  // namespace platform::wayland

#define CARPET_XKB_CALL(name) (::platform::wayland::XkbLibrary::calls().name)
#define xkb_context_new CARPET_XKB_CALL(xkb_context_new)
#define xkb_context_unref CARPET_XKB_CALL(xkb_context_unref)
#define xkb_keymap_key_get_syms_by_level CARPET_XKB_CALL(xkb_keymap_key_get_syms_by_level)
#define xkb_keymap_key_repeats CARPET_XKB_CALL(xkb_keymap_key_repeats)
#define xkb_keymap_new_from_buffer CARPET_XKB_CALL(xkb_keymap_new_from_buffer)
#define xkb_keymap_num_layouts_for_key CARPET_XKB_CALL(xkb_keymap_num_layouts_for_key)
#define xkb_keymap_unref CARPET_XKB_CALL(xkb_keymap_unref)
#define xkb_state_key_get_one_sym CARPET_XKB_CALL(xkb_state_key_get_one_sym)
#define xkb_state_mod_name_is_active CARPET_XKB_CALL(xkb_state_mod_name_is_active)
#define xkb_state_new CARPET_XKB_CALL(xkb_state_new)
#define xkb_state_unref CARPET_XKB_CALL(xkb_state_unref)
#define xkb_state_update_mask CARPET_XKB_CALL(xkb_state_update_mask)

#define CARPET_DECOR_CALL(name) (::platform::wayland::DecorLibrary::calls().name)
#define libdecor_configuration_get_content_size \
  CARPET_DECOR_CALL(libdecor_configuration_get_content_size)
#define libdecor_decorate CARPET_DECOR_CALL(libdecor_decorate)
#define libdecor_dispatch CARPET_DECOR_CALL(libdecor_dispatch)
#define libdecor_frame_commit CARPET_DECOR_CALL(libdecor_frame_commit)
#define libdecor_frame_map CARPET_DECOR_CALL(libdecor_frame_map)
#define libdecor_frame_set_app_id CARPET_DECOR_CALL(libdecor_frame_set_app_id)
#define libdecor_frame_set_max_content_size CARPET_DECOR_CALL(libdecor_frame_set_max_content_size)
#define libdecor_frame_set_min_content_size CARPET_DECOR_CALL(libdecor_frame_set_min_content_size)
#define libdecor_frame_set_parent CARPET_DECOR_CALL(libdecor_frame_set_parent)
#define libdecor_frame_set_title CARPET_DECOR_CALL(libdecor_frame_set_title)
#define libdecor_frame_unref CARPET_DECOR_CALL(libdecor_frame_unref)
#define libdecor_frame_unset_capabilities CARPET_DECOR_CALL(libdecor_frame_unset_capabilities)
#define libdecor_get_fd CARPET_DECOR_CALL(libdecor_get_fd)
#define libdecor_new CARPET_DECOR_CALL(libdecor_new)
#define libdecor_state_free CARPET_DECOR_CALL(libdecor_state_free)
#define libdecor_state_new CARPET_DECOR_CALL(libdecor_state_new)
#define libdecor_unref CARPET_DECOR_CALL(libdecor_unref)
