/*
 * Picks a local socket out of a D-Bus address, connects to it and turns its bytes into whole
 * messages. The descriptor then belongs to a BusStream, which keeps three buffers: out_ for bytes
 * ready to go, unsent_ for messages queued before the bus has accepted us, and in_ for bytes
 * received. A turn is Exchange(), then Next() until it gives nothing, then Flush(), because Next()
 * itself adds to out_ when it completes the authentication. A descriptor of -1 marks the end.
 */
#include "bus_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
    // "%2f" gives 47, a slash. With "%2g" strtol stops after one digit, end falls short and the
    // whole value is refused.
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
    // Moved on before the entry is examined, so that passing over it below still makes progress.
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
    // On Linux sun_path has 108 bytes, which leaves 107 for a name of either kind: one byte goes
    // to a path's closing nul or to an abstract name's leading one. An entry with a broken escape
    // has no path here and is passed over too.
    if (!path || path->empty() ||
        path->size() + offset + (abstract ? 0 : 1) > sizeof socket_address.sun_path) {
      continue;
    }
    std::memcpy(socket_address.sun_path + offset, path->data(), path->size());
    // The length stops at the name's last byte: in an abstract address the zeros after it would
    // count as part of the name.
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
  // Declared out here because address becomes a view of it and must stay valid through
  // ConnectFirst.
  std::string fallback;
  if (address.empty()) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return -1;
    fallback = "unix:path=";
    // The folder's name as it is: escaped, so that no character of it reads as the address's.
    for (const char c : std::string_view(runtime)) {
      static constexpr char kHex[] = "0123456789abcdef";
      const auto byte = static_cast<unsigned char>(c);
      // "/run" becomes "%2f%72%75%6e", which Unescape turns back.
      fallback += '%';
      fallback += kHex[byte >> 4];
      fallback += kHex[byte & 15];
    }
    fallback += "/bus";
    address = fallback;
  }
  return ConnectFirst(address);
}

BusStream::BusStream(int fd, Limits limits) : fd_(fd), limits_(limits) {
  // EXTERNAL: the bus knows the uid from the socket; we name it, in hexadecimal digits of its
  // decimal form.
  const std::string uid = std::to_string(getuid());
  // The count is given because the text starts with a nul, at which a plain C string would end:
  // one nul and 14 characters make 15.
  out_.assign("\0AUTH EXTERNAL ", 15);
  for (const char digit : uid) {
    // The digits '0' to '9' are the bytes 0x30 to 0x39, so uid 1000 is sent as "31303030".
    out_ += "3";
    out_ += digit;
  }
  out_ += "\r\n";
}

void BusStream::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  out_.clear();
  unsent_.clear();
  in_.clear();
}

void BusStream::Queue(std::string_view message) {
  if (closed()) return;
  // Before BEGIN the bus reads lines of text, so a message sent early would be taken for
  // authentication.
  std::string& queue = authenticated_ ? out_ : unsent_;
  if (queue.size() + message.size() > limits_.max_queued) return Close();
  queue += message;
}

void BusStream::Flush() {
  while (!closed() && !out_.empty()) {
    // MSG_NOSIGNAL makes a vanished peer an error here instead of a SIGPIPE that would end the
    // process. What a full socket leaves stays in out_, and events() then asks for POLLOUT.
    const ssize_t sent = send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return Close();
    out_.erase(0, static_cast<std::size_t>(sent));
  }
}

void BusStream::Exchange() {
  if (closed()) return;
  Flush();
  // Done here and not in Next(), whose messages are views into in_.
  in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(used_));
  used_ = 0;
  std::size_t read = 0;
  while (!closed() && read < limits_.read_per_turn) {
    std::uint8_t buffer[4096];
    const ssize_t got = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (got < 0 && errno == EINTR) continue;
    // The peer closed, or the socket failed.
    if (got <= 0) return Close();
    read += static_cast<std::size_t>(got);
    std::size_t start = 0;
    // With 5000 bytes to skip, a read of 4096 is dropped whole and leaves 904; the next read is
    // kept from its byte 904 on.
    if (skip_ > 0) {
      start =
          static_cast<std::size_t>(std::min<std::uint64_t>(skip_, static_cast<std::size_t>(got)));
      skip_ -= start;
    }
    in_.insert(in_.end(), buffer + start, buffer + got);
  }
}

std::optional<wire::Message> BusStream::Next() {
  if (closed()) return std::nullopt;
  if (!authenticated_) {
    const std::string_view text(reinterpret_cast<const char*>(in_.data()), in_.size());
    const std::size_t end = text.find("\r\n");
    // The longest line of the authentication we wait for.
    if (end == std::string_view::npos) {
      if (in_.size() > 512) Close();
      return std::nullopt;
    }
    if (!text.starts_with("OK ")) {
      Close();
      return std::nullopt;
    }
    used_ = end + 2;
    authenticated_ = true;
    // BEGIN must come before the first message, and Hello is the first one waiting in unsent_ when
    // DbusConnection is the user.
    out_ += "BEGIN\r\n";
    out_ += unsent_;
    unsent_.clear();
  }
  while (in_.size() - used_ >= wire::kFixedHeader) {
    const std::span<const std::uint8_t> rest(in_.data() + used_, in_.size() - used_);
    const auto length = wire::MessageLength(rest.first<wire::kFixedHeader>());
    if (!length) break;
    if (*length > limits_.max_kept) {
      const std::uint64_t here = rest.size();
      // Capped at what is here, or used_ would pass the end of in_ and the subtractions of sizes
      // would wrap. Of a message of 3,000,000 bytes with 200,000 here, 2,800,000 are left for
      // Exchange() to drop.
      used_ += static_cast<std::size_t>(std::min(*length, here));
      skip_ = *length > here ? *length - here : 0;
      continue;
    }
    if (rest.size() < *length) return std::nullopt;
    auto message = wire::ParseMessage(rest.first(static_cast<std::size_t>(*length)));
    if (!message) break;
    used_ += static_cast<std::size_t>(*length);
    return message;
  }
  // Two ways lead here: too few bytes for a header, which is normal, and a break on a header or
  // message that could not be read. A full header still unread tells the second, and ends the
  // stream.
  if (in_.size() - used_ >= wire::kFixedHeader) Close();
  return std::nullopt;
}

}  // namespace platform::atspi
