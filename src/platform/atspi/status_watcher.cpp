#include "status_watcher.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "bus_socket.h"

namespace platform::atspi {

namespace {

using namespace std::chrono_literals;

// How long the bus may take to let us in, and to answer what accessibility is.
constexpr auto kAuthLimit = 5s;
constexpr auto kReplyLimit = 25s;
// The longest line of the authentication we read, the longest message we keep (longer ones are
// passed over unread), and how much is read in one turn before the windows get theirs.
constexpr std::size_t kMaxLine = 512;
constexpr std::size_t kMaxKept = 64 * 1024;
constexpr std::size_t kReadPerTurn = 64 * 1024;
// While something waits to be sent on a full socket, the loop looks again this soon (the
// back ends wait for input only).
constexpr int kRetryMilliseconds = 10;

constexpr char kStatusService[] = "org.a11y.Bus";
constexpr char kStatusPath[] = "/org/a11y/bus";
constexpr char kBus[] = "org.freedesktop.DBus";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";

bool TimeIsUp(std::chrono::steady_clock::time_point deadline) {
  return deadline != std::chrono::steady_clock::time_point::max() &&
         std::chrono::steady_clock::now() >= deadline;
}

}  // namespace

std::unique_ptr<StatusWatcher> StatusWatcher::Connect(std::string_view address) {
  const int fd = ConnectLocal(address);
  if (fd < 0) return nullptr;
  return std::unique_ptr<StatusWatcher>(new StatusWatcher(fd));
}

StatusWatcher::StatusWatcher(int fd) : fd_(fd) {
  Send(AuthExternal());
  deadline_ = Clock::now() + kAuthLimit;
}

StatusWatcher::~StatusWatcher() {
  if (fd_ >= 0) close(fd_);
}

void StatusWatcher::Fail() {
  failed_ = true;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  out_.clear();
  in_.clear();
  deadline_ = Clock::time_point::max();
}

short StatusWatcher::events() const {
  return out_.empty() ? POLLIN : POLLIN | POLLOUT;
}

int StatusWatcher::timeout() const {
  if (fd_ < 0) return -1;
  int wait = -1;
  if (deadline_ != Clock::time_point::max()) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    wait = static_cast<int>(std::clamp<std::int64_t>(left, 0, 60000));
  }
  if (!out_.empty() && (wait < 0 || wait > kRetryMilliseconds)) wait = kRetryMilliseconds;
  return wait;
}

StatusWatcher::State StatusWatcher::state() const {
  if (failed_) return State::kFailed;
  if (is_enabled_ || screen_reader_) return State::kOn;
  return unknown_ ? State::kUnknown : State::kOff;
}

void StatusWatcher::Send(std::string message) {
  out_ += message;
}

void StatusWatcher::AskStatus() {
  asked_ = next_serial_++;
  // Asking must not start the launcher where it is not running.
  Send(wire::MethodCall(asked_, wire::kNoAutoStart, kStatusService, kStatusPath, kProperties,
                        "GetAll", "org.a11y.Status"));
  deadline_ = Clock::now() + kReplyLimit;
}

void StatusWatcher::Ready() {
  if (fd_ < 0) return;
  if (TimeIsUp(deadline_)) return Fail();
  while (!out_.empty()) {
    const ssize_t sent = send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return Fail();
    out_.erase(0, static_cast<std::size_t>(sent));
  }
  std::size_t read = 0;
  while (read < kReadPerTurn) {
    std::uint8_t buffer[4096];
    const ssize_t got = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (got < 0 && errno == EINTR) continue;
    // The bus closed, or the socket failed.
    if (got <= 0) return Fail();
    read += static_cast<std::size_t>(got);
    std::size_t start = 0;
    if (skip_ > 0) {
      start =
          static_cast<std::size_t>(std::min<std::uint64_t>(skip_, static_cast<std::size_t>(got)));
      skip_ -= start;
    }
    in_.insert(in_.end(), buffer + start, buffer + got);
    if (!Consume()) return Fail();
  }
  // What an answer asked for to send.
  if (!out_.empty()) {
    const ssize_t sent = send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) out_.erase(0, static_cast<std::size_t>(sent));
  }
}

bool StatusWatcher::ReadAuthentication() {
  const std::string_view text(reinterpret_cast<const char*>(in_.data()), in_.size());
  const std::size_t end = text.find("\r\n");
  if (end == std::string_view::npos) return in_.size() <= kMaxLine;
  if (!text.starts_with("OK ")) return false;
  in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(end + 2));
  authenticated_ = true;
  Send("BEGIN\r\n");
  // The bus takes no other call before Hello's.
  Send(wire::MethodCall(next_serial_++, 0, kBus, "/org/freedesktop/DBus", kBus, "Hello", {}));
  Send(wire::MethodCall(next_serial_++, 0, kBus, "/org/freedesktop/DBus", kBus, "AddMatch",
                        "type='signal',sender='org.a11y.Bus',path='/org/a11y/bus',"
                        "interface='org.freedesktop.DBus.Properties',"
                        "member='PropertiesChanged',arg0='org.a11y.Status'"));
  Send(wire::MethodCall(next_serial_++, 0, kBus, "/org/freedesktop/DBus", kBus, "AddMatch",
                        "type='signal',sender='org.freedesktop.DBus',"
                        "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                        "arg0='org.a11y.Bus'"));
  AskStatus();
  return true;
}

bool StatusWatcher::Consume() {
  if (!authenticated_) {
    if (!ReadAuthentication()) return false;
    if (!authenticated_) return true;
  }
  std::size_t used = 0;
  while (in_.size() - used >= wire::kFixedHeader) {
    const std::span<const std::uint8_t> rest(in_.data() + used, in_.size() - used);
    const auto length = wire::MessageLength(rest.first<wire::kFixedHeader>());
    if (!length) return false;
    if (*length > kMaxKept) {
      // Nothing we ask for comes this long: passed over as it comes in.
      const std::uint64_t here = rest.size();
      used += static_cast<std::size_t>(std::min(*length, here));
      skip_ = *length > here ? *length - here : 0;
      continue;
    }
    if (rest.size() < *length) break;
    const auto message = wire::ParseMessage(rest.first(static_cast<std::size_t>(*length)));
    if (!message) return false;
    Handle(*message);
    if (failed_) return false;
    used += static_cast<std::size_t>(*length);
  }
  in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(used));
  return true;
}

void StatusWatcher::Handle(const wire::Message& message) {
  if (message.type == wire::kMethodReturn || message.type == wire::kError) {
    if (message.reply_serial == 1 && message.type == wire::kError) return Fail();
    if (asked_ == 0 || message.reply_serial != asked_) return;
    asked_ = 0;
    deadline_ = Clock::time_point::max();
    if (message.type == wire::kError) {
      // No launcher on the bus (the bus would not start one).
      unknown_ = true;
      return;
    }
    wire::Reader body = message.Body();
    const auto status = message.signature == "a{sv}" ? wire::ReadStatus(body) : std::nullopt;
    if (!status || !body.at_end()) return Fail();
    unknown_ = false;
    Apply(*status);
    return;
  }
  if (message.type != wire::kSignal) return;
  wire::Reader body = message.Body();
  if (message.member == "PropertiesChanged" && message.interface == kProperties &&
      message.path == kStatusPath && message.signature == "sa{sv}as") {
    // A signal anyone may send us: one that is malformed is passed over.
    if (body.String() != std::optional<std::string_view>("org.a11y.Status")) return;
    if (const auto status = wire::ReadStatus(body)) Apply(*status);
  } else if (message.member == "NameOwnerChanged" && message.interface == kBus &&
             message.sender == kBus && message.signature == "sss") {
    const auto name = body.String();
    const auto before = name ? body.String() : std::nullopt;
    const auto after = before ? body.String() : std::nullopt;
    if (!after || *name != kStatusService) return;
    if (after->empty()) {
      is_enabled_ = screen_reader_ = false;
    } else {
      // The launcher came up: it knows whether accessibility is on.
      AskStatus();
    }
  }
}

void StatusWatcher::Apply(const wire::A11yStatus& status) {
  if (status.is_enabled) is_enabled_ = *status.is_enabled;
  if (status.screen_reader) screen_reader_ = *status.screen_reader;
}

}  // namespace platform::atspi
