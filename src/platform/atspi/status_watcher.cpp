#include "status_watcher.h"

#include <algorithm>
#include <optional>

#include "bus_socket.h"

namespace platform::atspi {

namespace {

using namespace std::chrono_literals;

// How long the bus may take to let us in, and to answer what accessibility is.
constexpr auto kAuthLimit = 5s;
constexpr auto kReplyLimit = 25s;
// The longest message we keep (longer ones are passed over unread), how much is read in one turn
// before the windows get theirs, and the most we queue (a few calls).
constexpr BusStream::Limits kLimits = {64 * 1024, 64 * 1024, 64 * 1024};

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

StatusWatcher::StatusWatcher(int fd) : stream_(fd, kLimits) {
  // Sent once the bus has let us in; it takes no other call before Hello's.
  stream_.Queue(
      wire::MethodCall(next_serial_++, 0, kBus, "/org/freedesktop/DBus", kBus, "Hello", {}));
  stream_.Queue(wire::MethodCall(next_serial_++, 0, kBus, "/org/freedesktop/DBus", kBus, "AddMatch",
                                 "type='signal',sender='org.a11y.Bus',path='/org/a11y/bus',"
                                 "interface='org.freedesktop.DBus.Properties',"
                                 "member='PropertiesChanged',arg0='org.a11y.Status'"));
  stream_.Queue(wire::MethodCall(next_serial_++, 0, kBus, "/org/freedesktop/DBus", kBus, "AddMatch",
                                 "type='signal',sender='org.freedesktop.DBus',"
                                 "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                                 "arg0='org.a11y.Bus'"));
  AskStatus();
  // Until Hello's answer, the time of the greeting.
  deadline_ = Clock::now() + kAuthLimit;
}

void StatusWatcher::Fail() {
  failed_ = true;
  stream_.Close();
  deadline_ = Clock::time_point::max();
}

int StatusWatcher::timeout() const {
  if (stream_.closed()) return -1;
  int wait = -1;
  if (deadline_ != Clock::time_point::max()) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    wait = static_cast<int>(std::clamp<std::int64_t>(left, 0, 60000));
  }
  return wait;
}

StatusWatcher::State StatusWatcher::state() const {
  if (failed_) return State::kFailed;
  if (is_enabled_ || screen_reader_) return State::kOn;
  return unknown_ ? State::kUnknown : State::kOff;
}

void StatusWatcher::AskStatus() {
  asked_ = next_serial_++;
  // Asking must not start the launcher where it is not running.
  stream_.Queue(wire::MethodCall(asked_, wire::kNoAutoStart, kStatusService, kStatusPath,
                                 kProperties, "GetAll", "org.a11y.Status"));
  deadline_ = Clock::now() + kReplyLimit;
}

void StatusWatcher::Ready() {
  if (stream_.closed()) return;
  if (TimeIsUp(deadline_)) return Fail();
  stream_.Exchange();
  while (const auto message = stream_.Next()) {
    if (!Handle(*message)) return Fail();
  }
  if (stream_.closed()) return Fail();
  // What the answers asked for.
  stream_.Flush();
}

bool StatusWatcher::Handle(const wire::Message& message) {
  if (message.type == wire::kMethodReturn || message.type == wire::kError) {
    if (message.reply_serial == 1) {
      // Let in: the status is waited for from now.
      if (message.type == wire::kError) return false;
      if (asked_ != 0) deadline_ = Clock::now() + kReplyLimit;
      return true;
    }
    if (asked_ == 0 || message.reply_serial != asked_) return true;
    asked_ = 0;
    deadline_ = Clock::time_point::max();
    if (message.type == wire::kError) {
      // No launcher on the bus (the bus would not start one).
      unknown_ = true;
      return true;
    }
    wire::Reader body = message.Body();
    const auto status = message.signature == "a{sv}" ? wire::ReadStatus(body) : std::nullopt;
    if (!status || !body.at_end()) return false;
    unknown_ = false;
    Apply(*status);
    return true;
  }
  if (message.type != wire::kSignal) return true;
  wire::Reader body = message.Body();
  if (message.member == "PropertiesChanged" && message.interface == kProperties &&
      message.path == kStatusPath && message.signature == "sa{sv}as") {
    // A signal anyone may send us: one that is malformed is passed over.
    if (body.String() != std::optional<std::string_view>("org.a11y.Status")) return true;
    if (const auto status = wire::ReadStatus(body)) Apply(*status);
  } else if (message.member == "NameOwnerChanged" && message.interface == kBus &&
             message.sender == kBus && message.signature == "sss") {
    const auto name = body.String();
    const auto before = name ? body.String() : std::nullopt;
    const auto after = before ? body.String() : std::nullopt;
    if (!after || *name != kStatusService) return true;
    if (after->empty()) {
      is_enabled_ = screen_reader_ = false;
    } else {
      // The launcher came up: it knows whether accessibility is on.
      AskStatus();
    }
  }
  return true;
}

void StatusWatcher::Apply(const wire::A11yStatus& status) {
  if (status.is_enabled) is_enabled_ = *status.is_enabled;
  if (status.screen_reader) screen_reader_ = *status.screen_reader;
}

}  // namespace platform::atspi
