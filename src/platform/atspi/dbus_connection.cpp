/*
 * Runs a D-Bus client and server over one BusStream, driven by its owner's calls to Ready(). Each
 * message read there goes to Handle(), which gives replies to the handlers in pending_ by serial,
 * signals to the entries of matches_ that fit, and method calls to Dispatch(), which finds the
 * object through served_ and answers. Outgoing messages pass through Send() into the stream's
 * queue, and Ready() flushes it at the end of the turn. Handlers run inside these loops and may
 * call back in, so entries are moved or copied out before they run.
 */
#include "dbus_connection.h"

#include <algorithm>

#include "bus_socket.h"

namespace platform::atspi {

namespace {

using namespace std::chrono_literals;

// How long the bus may take to let us in and answer Hello.
constexpr auto kGreetingLimit = 5s;
// The longest message we keep (longer ones are passed over unread: nothing the bridge serves or
// asks for comes near), how much is read in one turn before the windows get theirs, and the
// most that may wait to be sent.
constexpr BusStream::Limits kLimits = {1024 * 1024, 256 * 1024, 4 * 1024 * 1024};

constexpr char kBus[] = "org.freedesktop.DBus";
constexpr char kBusPath[] = "/org/freedesktop/DBus";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";

// Runs a handler; what it throws (out of memory) ends with it, and the connection goes on with
// the next message.
template <typename F>
void Guarded(F run) {
  try {
    run();
  } catch (...) {
  }
}

// With "/a/b" served as a subtree, "/a/b/c" matches and "/a/bc" does not, since the byte after the
// prefix must be a slash. The size is compared first, which keeps that index in range.
bool PathMatches(std::string_view served, bool subtree, std::string_view path) {
  if (path == served) return true;
  return subtree && path.size() > served.size() && path.starts_with(served) &&
         path[served.size()] == '/';
}

}  // namespace

// A connection returned here has a connected socket and nothing more: the bus may still refuse us,
// which shows later as closed().
std::unique_ptr<DbusConnection> DbusConnection::Open(std::string_view address) {
  const int fd = ConnectLocal(address);
  if (fd < 0) return nullptr;
  return std::make_unique<DbusConnection>(fd);
}

DbusConnection::DbusConnection(int fd) : stream_(fd, kLimits) {
  auth_deadline_ = Clock::now() + kGreetingLimit;
  // The bus takes no other call before Hello's; the rest waits behind it.
  hello_ = NextSerial();
  // The stream is not authenticated yet, so this lands in its unsent_ and goes out right after
  // BEGIN. Being queued in the constructor puts it ahead of whatever the owner calls next.
  Send({.type = wire::kMethodCall,
        .serial = hello_,
        .path = kBusPath,
        .interface = kBus,
        .member = "Hello",
        .destination = kBus},
       "");
}

DbusConnection::~DbusConnection() = default;

short DbusConnection::events() const {
  return stream_.events();
}

std::uint32_t DbusConnection::NextSerial() {
  const std::uint32_t serial = next_serial_++;
  // After 4294967295 the counter wraps to 0 and is set to 1.
  if (next_serial_ == 0) next_serial_ = 1;  // 0 is no serial
  return serial;
}

DbusConnection::Clock::time_point DbusConnection::deadline() const {
  // Closed, it is due at once: its owner hears of it at the next turn, also when it closed
  // outside a turn and its descriptor, closed too, is never polled again.
  if (closed()) return Clock::time_point();
  // The greeting's limit counts until Hello is answered, so authentication and Hello share the
  // same five seconds.
  Clock::time_point due = unique_name_.empty() ? auth_deadline_ : loop::kNever;
  for (const auto& [serial, pending] : pending_) due = std::min(due, pending.deadline);
  return due;
}

void DbusConnection::Send(const wire::Header& header, std::string_view body) {
  if (closed()) return;
  // A peer that reads nothing while we keep writing is left, not grown for.
  stream_.Queue(wire::Compose(header, body));
  // Queue() may have ended the stream just now. The waiting handlers are dropped without being
  // run; the owner learns of the end from closed().
  if (closed()) pending_.clear();
}

// True means that the message was queued, not that it was sent or accepted. The handler runs from
// a later Ready(), or from the one under way when a handler makes the call, and not from inside
// Call() itself.
bool DbusConnection::Call(const Target& target, std::string_view signature, std::string_view body,
                          ReplyHandler handler, Clock::duration limit, std::uint8_t flags) {
  if (closed()) return false;
  const std::uint32_t serial = NextSerial();
  if (!handler) flags |= wire::kNoReplyExpected;
  Send({.type = wire::kMethodCall,
        .flags = flags,
        .serial = serial,
        .path = target.path,
        .interface = target.interface,
        .member = target.member,
        .destination = target.destination,
        .signature = signature},
       body);
  // Checked again because Send() can close the stream and clear pending_; an entry added after
  // that would wait for a reply that cannot come.
  if (closed()) return false;
  // Registering after the send loses no reply, because reading happens in Ready() alone.
  if (handler) pending_[serial] = {Clock::now() + limit, std::move(handler)};
  return true;
}

void DbusConnection::Signal(std::string_view path, std::string_view interface,
                            std::string_view member, std::string_view signature,
                            std::string_view body) {
  const std::uint32_t serial = NextSerial();
  Send({.type = wire::kSignal,
        .serial = serial,
        .path = path,
        .interface = interface,
        .member = member,
        .signature = signature},
       body);
}

void DbusConnection::AddMatch(std::string_view rule, Match match, SignalHandler handler) {
  wire::Writer body;
  body.String(rule);
  // Without a handler the call carries kNoReplyExpected, so the bus is not asked to confirm the
  // rule. The local entry is added either way.
  Call({kBus, kBusPath, kBus, "AddMatch"}, "s", body.out(), nullptr);
  matches_.emplace_back(std::move(match), std::move(handler));
}

void DbusConnection::Serve(std::string path, bool subtree, const BusInterface& interface,
                           Find find) {
  // The address of interface is kept, not a copy, so it must outlive the connection. The order of
  // these calls matters too: Lookup() goes through served_ from the front.
  served_.push_back({std::move(path), subtree, &interface, std::move(find)});
}

void DbusConnection::Ready() {
  if (closed()) return;
  stream_.Exchange();
  // One message is handled completely before the next is taken, while its views into the stream's
  // buffer still hold.
  while (const auto message = stream_.Next()) {
    // The bus checks every message it passes on: one that is malformed means the peer is no
    // bus.
    if (!wire::BodyMatches(*message)) stream_.Close();
    if (closed()) break;
    Handle(*message);
  }
  if (closed()) {
    pending_.clear();
    return;
  }
  // Comes after the messages, so that a reply read in this turn still reaches its handler even if
  // its limit has just passed.
  TimeOut();
  // What the handlers sent.
  stream_.Flush();
}

void DbusConnection::Handle(const wire::Message& message) {
  switch (message.type) {
    case wire::kMethodReturn:
    case wire::kError: {
      // The empty name keeps this branch to the first answer. Hello has no entry in pending_; its
      // limit is auth_deadline_.
      if (message.reply_serial == hello_ && unique_name_.empty()) {
        wire::Reader body = message.Body();
        const auto name = message.type == wire::kMethodReturn && message.signature == "s"
                              ? body.String()
                              : std::nullopt;
        // An error, a body of another type or an empty name all end the connection, since without
        // a name from the bus it cannot be used.
        if (!name || name->empty()) return stream_.Close();
        // Set before connected_ runs, so that the callback can read unique_name() and make calls.
        unique_name_ = *name;
        Guarded([&] {
          if (connected_) connected_();
        });
        return;
      }
      const auto found = pending_.find(message.reply_serial);
      // A reply that comes after its call timed out finds no entry and is ignored.
      if (found == pending_.end()) return;
      // Taken off first: the handler may call again.
      const ReplyHandler handler = std::move(found->second.handler);
      pending_.erase(found);
      Guarded([&] { handler(message); });
      return;
    }
    case wire::kSignal:
      // Goes by index and reads the size each time, because a handler may call AddMatch() and make
      // the vector move its elements.
      for (std::size_t i = 0; i < matches_.size() && !closed(); ++i) {
        const Match& match = matches_[i].first;
        // A well-known name sends under its unique one: only the bus's own is compared.
        const bool sender = match.sender.empty() ||
                            (match.sender != kBus && !match.sender.starts_with(':')) ||
                            match.sender == message.sender;
        auto same = [](const std::string& wanted, std::string_view got) {
          return wanted.empty() || wanted == got;
        };
        if (!sender || !same(match.path, message.path) ||
            !same(match.interface, message.interface) || !same(match.member, message.member)) {
          continue;
        }
        if (!match.arg0.empty()) {
          wire::Reader body = message.Body();
          // The signature is looked at first, so that the body is read as a string only when its
          // first argument is one.
          if (!message.signature.starts_with('s') || body.String() != match.arg0) continue;
        }
        // A copy, because the original would be moved or destroyed while running if the handler
        // adds a match.
        const SignalHandler handler = matches_[i].second;
        Guarded([&] { handler(message); });
      }
      return;
    case wire::kMethodCall:
      Dispatch(message);
      return;
    default:
      return;
  }
}

// Several interfaces can be served at one path, each by its own entry, so the search goes on past
// an object whose interface is not wanted. found.object stays true in that case, which lets
// callers tell a missing method or interface from a missing object.
template <typename Wanted>
DbusConnection::Found DbusConnection::Lookup(std::string_view path, Wanted wanted) const {
  Found found;
  for (const Served& served : served_) {
    if (!PathMatches(served.path, served.subtree, path)) continue;
    void* object = served.find(path, *served.interface);
    if (!object) continue;
    found.object = true;
    if (wanted(*served.interface)) {
      found.interface = served.interface;
      found.target = object;
      break;
    }
  }
  return found;
}

void DbusConnection::Dispatch(const wire::Message& call) {
  Reply reply;
  std::string_view result;
  try {
    // Ping is answered whatever the path: the empty reply goes back as a method return without
    // values.
    if (call.interface == "org.freedesktop.DBus.Peer" && call.member == "Ping") {
    } else if (call.interface == kProperties) {
      // The result's signature is settled before the values are written. It goes unused if
      // Properties() reports an error, and stays empty for Set, which returns nothing.
      result = call.member == "Get" ? "v" : call.member == "GetAll" ? "a{sv}" : "";
      Properties(call, reply);
    } else {
      const BusMethod* method = nullptr;
      // The test also leaves the method it found in method. A call may omit its interface; then
      // the first one served at the path that has the member takes it.
      const Found found = Lookup(call.path, [&](const BusInterface& interface) {
        if (!call.interface.empty() && call.interface != interface.name) return false;
        for (const BusMethod& candidate : interface.methods) {
          if (call.member == candidate.member) method = &candidate;
        }
        return method != nullptr;
      });
      const bool object = found.object;
      void* target = found.target;
      if (!method) {
        reply.Error(object ? kUnknownMethod : kUnknownObject,
                    object ? "no such method" : "no object at that path");
      } else if (call.signature != method->signature) {
        reply.Error(kInvalidArgs, "arguments of another signature");
      } else {
        result = method->result;
        wire::Reader arguments = call.Body();
        method->handler(target, arguments, reply);
      }
    }
  } catch (...) {
    // The caller still gets an answer when a handler throws. Whatever the handler had already
    // written to the body is left out, as an error sends its text instead.
    reply.Error("org.freedesktop.DBus.Error.NoMemory");
  }
  // The handler has run all the same: the flag drops the answer, errors included, not the work.
  if (call.flags & wire::kNoReplyExpected) return;
  const std::uint32_t serial = NextSerial();
  // An empty error name is what marks success, so a handler that calls Error() must give a name.
  if (reply.error_name_.empty()) {
    Send({.type = wire::kMethodReturn,
          .serial = serial,
          .reply_serial = call.serial,
          .destination = call.sender,
          .signature = result},
         reply.body.out());
    return;
  }
  wire::Writer text;
  if (!reply.error_text_.empty()) text.String(reply.error_text_);
  Send({.type = wire::kError,
        .serial = serial,
        .reply_serial = call.serial,
        .error_name = reply.error_name_,
        .destination = call.sender,
        .signature = reply.error_text_.empty() ? "" : "s"},
       text.out());
}

void DbusConnection::Properties(const wire::Message& call, Reply& reply) {
  // This check is what the reads below rely on: "ss" for Get is the interface and the property,
  // and Set adds the variant with the new value. Another member gives an empty signature and is
  // refused.
  const std::string_view signature = call.member == "Get"      ? "ss"
                                     : call.member == "GetAll" ? "s"
                                     : call.member == "Set"    ? "ssv"
                                                               : "";
  if (signature.empty()) return reply.Error(kUnknownMethod, "no such method");
  if (call.signature != signature)
    return reply.Error(kInvalidArgs, "arguments of another signature");
  wire::Reader arguments = call.Body();
  const std::string_view interface = arguments.String().value_or("");
  const Found found =
      Lookup(call.path, [&](const BusInterface& candidate) { return interface == candidate.name; });
  if (!found.interface) {
    return reply.Error(
        found.object ? "org.freedesktop.DBus.Error.UnknownInterface" : kUnknownObject,
        found.object ? "no such interface" : "no object at that path");
  }
  const BusInterface& served = *found.interface;
  void* target = found.target;
  wire::Writer& out = reply.body;
  if (call.member == "GetAll") {
    // Each entry of a{sv} is aligned like a struct and holds the name, the value's signature and
    // the value, in that order. The getter writes the bare value, so the signature must go out
    // just before it.
    const auto all = out.BeginArray('{');
    for (const BusProperty& property : served.properties) {
      out.BeginStruct();
      out.String(property.name);
      out.Variant(property.signature);
      property.get(target, property.name, out);
    }
    out.EndArray(all);
    return;
  }
  // The reader moves forward as it is read: this is the second string, and can be taken only after
  // the interface's name.
  const std::string_view name = arguments.String().value_or("");
  const auto& properties = served.properties;
  const auto property = std::find_if(properties.begin(), properties.end(),
                                     [&](const BusProperty& p) { return name == p.name; });
  if (property == properties.end()) {
    return reply.Error("org.freedesktop.DBus.Error.UnknownProperty", "no such property");
  }
  if (call.member == "Get") {
    out.Variant(property->signature);
    property->get(target, property->name, out);
    return;
  }
  if (!property->set) {
    return reply.Error("org.freedesktop.DBus.Error.PropertyReadOnly", "the property is read only");
  }
  // A variant starts with the signature of its value. Reading it here both checks the type and
  // leaves the reader at the value, where the setter begins.
  if (arguments.Signature() != std::optional<std::string_view>(property->signature)) {
    return reply.Error(kInvalidArgs, "a value of another type");
  }
  property->set(target, arguments);
}

void DbusConnection::TimeOut() {
  // Taken once for the whole pass, so that calls made by the handlers below are measured against
  // the same moment and, with an ordinary limit, wait for a later turn.
  const Clock::time_point now = Clock::now();
  if (unique_name_.empty() && now >= auth_deadline_) return stream_.Close();
  for (auto at = pending_.begin(); at != pending_.end() && !closed();) {
    if (at->second.deadline > now) {
      ++at;
      continue;
    }
    const std::uint32_t serial = at->first;
    const ReplyHandler handler = std::move(at->second.handler);
    // Erased before the handler runs, so that it is not run twice and a new call can change the
    // map freely. Serials start at 1, so the lower bound of 0 below is the first entry.
    pending_.erase(at);
    // The handler gets the same form of message as for an error sent by the bus, and needs no
    // separate case for a time-out. Its error name is a view of a constant, which outlasts the
    // call.
    wire::Message timeout;
    timeout.type = wire::kError;
    timeout.reply_serial = serial;
    timeout.error_name = kNoReply;
    Guarded([&] { handler(timeout); });
    // The handler may have called again: look from the start.
    at = pending_.lower_bound(0);
  }
}

}  // namespace platform::atspi
