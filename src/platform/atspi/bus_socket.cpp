#include "bus_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace platform::atspi {

namespace {

// A value of a D-Bus address unescaped (%XX); nullopt when an escape is broken.
std::optional<std::string> Unescape(std::string_view value) {
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      text += value[i];
      continue;
    }
    if (value.size() - i < 3) return std::nullopt;
    char digits[3] = {value[i + 1], value[i + 2], 0};
    char* end = nullptr;
    const long byte = std::strtol(digits, &end, 16);
    if (end != digits + 2) return std::nullopt;
    text += static_cast<char>(byte);
    i += 2;
  }
  return text;
}

int ConnectFirst(std::string_view address) {
  while (!address.empty()) {
    const std::size_t end = address.find(';');
    std::string_view entry = address.substr(0, end);
    address.remove_prefix(end == std::string_view::npos ? address.size() : end + 1);
    if (!entry.starts_with("unix:")) continue;
    entry.remove_prefix(5);
    std::optional<std::string> path;
    bool abstract = false;
    while (!entry.empty()) {
      const std::size_t comma = entry.find(',');
      const std::string_view pair = entry.substr(0, comma);
      entry.remove_prefix(comma == std::string_view::npos ? entry.size() : comma + 1);
      const std::size_t equals = pair.find('=');
      if (equals == std::string_view::npos) continue;
      const std::string_view key = pair.substr(0, equals);
      if (key == "path" || key == "abstract") {
        path = Unescape(pair.substr(equals + 1));
        abstract = key == "abstract";
      }
    }
    sockaddr_un socket_address{};
    socket_address.sun_family = AF_UNIX;
    // An abstract name begins with a nul; a path needs room for its own.
    const std::size_t offset = abstract ? 1 : 0;
    if (!path || path->empty() ||
        path->size() + offset + (abstract ? 0 : 1) > sizeof socket_address.sun_path) {
      continue;
    }
    std::memcpy(socket_address.sun_path + offset, path->data(), path->size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path->size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // A local socket takes a connection at once, or not at all (its backlog is full).
    if (connect(fd, reinterpret_cast<const sockaddr*>(&socket_address), length) == 0) return fd;
    close(fd);
  }
  return -1;
}

}  // namespace

int ConnectLocal(std::string_view address) {
  std::string fallback;
  if (address.empty()) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return -1;
    fallback = "unix:path=";
    // The folder's name as it is: escaped, so that no character of it reads as the address's.
    for (const char c : std::string_view(runtime)) {
      static constexpr char kHex[] = "0123456789abcdef";
      const auto byte = static_cast<unsigned char>(c);
      fallback += '%';
      fallback += kHex[byte >> 4];
      fallback += kHex[byte & 15];
    }
    fallback += "/bus";
    address = fallback;
  }
  return ConnectFirst(address);
}

std::string AuthExternal() {
  // EXTERNAL: the bus knows the uid from the socket; we name it, in hexadecimal digits of its
  // decimal form.
  const std::string uid = std::to_string(getuid());
  std::string auth("\0AUTH EXTERNAL ", 15);
  for (const char digit : uid) {
    auth += "3";
    auth += digit;
  }
  auth += "\r\n";
  return auth;
}

}  // namespace platform::atspi
