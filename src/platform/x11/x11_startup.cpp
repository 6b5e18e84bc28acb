// The end of a launch with startup notification: the launcher gave the program an id in
// DESKTOP_STARTUP_ID and shows that the program is starting until a "remove" message with that
// id comes on the root window, as the startup-notification protocol has it.
#include <algorithm>
#include <cstring>

#include "x11_connection.h"

namespace platform::x11 {

namespace {

// The id as a value of the message: spaces, quotes and backslashes escaped with a backslash.
std::string Escaped(std::string_view value) {
  std::string escaped;
  for (const char c : value) {
    if (c == ' ' || c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace

void Connection::MarkStartup(XWindow window) {
  if (startup_id_.empty()) return;
  const char* names[] = {"_NET_STARTUP_ID", "_NET_STARTUP_INFO_BEGIN", "_NET_STARTUP_INFO"};
  Atom atoms[3] = {};
  XInternAtoms(display_, const_cast<char**>(names), 3, False, atoms);
  startup_info_begin_ = atoms[1];
  startup_info_ = atoms[2];
  XChangeProperty(display_, window, atoms[0], atoms_.utf8_string, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(startup_id_.data()),
                  static_cast<int>(startup_id_.size()));
}

void Connection::EndStartup() {
  if (startup_id_.empty() || startup_info_ == None) return;
  // The message with its terminating NUL, 20 bytes an event; the first event says it begins.
  const std::string message = "remove: ID=" + Escaped(startup_id_);
  startup_id_.clear();
  const std::size_t size = message.size() + 1;
  for (std::size_t at = 0; at < size; at += 20) {
    XEvent event{};
    XClientMessageEvent& m = event.xclient;
    m.type = ClientMessage;
    m.display = display_;
    m.window = leader_;
    m.message_type = at == 0 ? startup_info_begin_ : startup_info_;
    m.format = 8;
    std::memcpy(m.data.b, message.c_str() + at, std::min<std::size_t>(20, size - at));
    XSendEvent(display_, root_, False, PropertyChangeMask, &event);
  }
  XFlush(display_);
}

}  // namespace platform::x11
