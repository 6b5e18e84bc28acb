// The bridge's own D-Bus connection to a bus over a local socket: authentication and Hello, a
// queue of what is to be sent, calls whose replies come back to a handler (or a time-out error
// once their limit has passed), signals heard through matches, and objects served by path
// (exactly, or every path under one) with their interfaces' methods and properties, errors going
// back as D-Bus errors. It runs on the program's loop as the caller drives it: a descriptor, the
// events to wait for, a deadline, and Ready() when either comes. Everything a peer sends is
// bounded: a message too long is passed over, one that is malformed ends the connection, and so
// does a peer that reads nothing while our replies pile up.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bus_socket.h"
#include "dbus_wire.h"
#include "platform/loop/registry.h"

namespace platform::atspi {

inline constexpr char kUnknownMethod[] = "org.freedesktop.DBus.Error.UnknownMethod";
inline constexpr char kUnknownObject[] = "org.freedesktop.DBus.Error.UnknownObject";
inline constexpr char kInvalidArgs[] = "org.freedesktop.DBus.Error.InvalidArgs";
inline constexpr char kNoReply[] = "org.freedesktop.DBus.Error.NoReply";

// What a method handler answers: values of the method's result signature in body, or an error.
class Reply {
 public:
  void Error(std::string_view name, std::string_view text = {}) {
    error_name_ = name;
    error_text_ = text;
  }
  wire::Writer body;

 private:
  friend class DbusConnection;
  std::string error_name_, error_text_;
};

// An interface of served objects. A handler gets the object found for the path, the arguments
// (already checked against the method's signature) and the reply to fill.
struct BusMethod {
  const char* member;
  const char* signature;
  const char* result;
  void (*handler)(void* object, wire::Reader& arguments, Reply& reply);
};
struct BusProperty {
  const char* name;
  const char* signature;
  // Writes the value, of the property's signature.
  void (*get)(void* object, std::string_view name, wire::Writer& value);
  // Reads a new value of that signature; nullptr: read only.
  void (*set)(void* object, wire::Reader& value) = nullptr;
};
struct BusInterface {
  const char* name;
  std::vector<BusMethod> methods;
  std::vector<BusProperty> properties;
};

class DbusConnection {
 public:
  using Clock = loop::Clock;
  // A reply, an error, or (when the limit passed first) an error of kNoReply made here.
  using ReplyHandler = std::function<void(const wire::Message& reply)>;
  using SignalHandler = std::function<void(const wire::Message& signal)>;
  // The object that path has with interface, or nullptr when it has none.
  using Find = std::function<void*(std::string_view path, const BusInterface& interface)>;

  struct Target {
    std::string_view destination, path, interface, member;
  };
  // Only what a match compares here: the bus delivers what the rule asks for, and those of
  // several rules are told apart by these. An empty field matches anything.
  struct Match {
    std::string sender, path, interface, member, arg0;
  };

  static constexpr std::chrono::seconds kDefaultLimit{25};

  // Connects to the first local socket of address that takes it (empty: the session bus of the
  // runtime directory) and starts authenticating; nullptr when none does.
  static std::unique_ptr<DbusConnection> Open(std::string_view address);
  // Over a socket already connected, which the connection then owns.
  explicit DbusConnection(int fd);
  ~DbusConnection();
  DbusConnection(const DbusConnection&) = delete;
  DbusConnection& operator=(const DbusConnection&) = delete;

  int fd() const { return stream_.fd(); }
  short events() const;
  // The earliest limit of the greeting or of a call (kNever: none); once closed, at once.
  Clock::time_point deadline() const;
  // Sends and reads what the socket takes, handles what came, and ends the calls whose limit
  // has passed. Handlers may call anything here, but must not destroy the connection.
  void Ready();
  // The connection has ended (the peer closed, misbehaved, or did not read).
  bool closed() const { return stream_.closed(); }
  // The bus has answered Hello: the name it gave us.
  const std::string& unique_name() const { return unique_name_; }
  // Runs once the bus has answered Hello.
  void OnConnected(std::function<void()> connected) { connected_ = std::move(connected); }

  // A method call with body of signature; false when it cannot go out (the connection has
  // ended). With no handler, no reply is asked for.
  bool Call(const Target& target, std::string_view signature, std::string_view body,
            ReplyHandler handler, Clock::duration limit = kDefaultLimit, std::uint8_t flags = 0);
  void Signal(std::string_view path, std::string_view interface, std::string_view member,
              std::string_view signature, std::string_view body);
  // Asks the bus for the signals rule names, and hands those that pass match to handler.
  void AddMatch(std::string_view rule, Match match, SignalHandler handler);
  // Serves interface at path, or (subtree) at every path below it.
  void Serve(std::string path, bool subtree, const BusInterface& interface, Find find);

 private:
  // The serial of the next message this side sends; never 0.
  std::uint32_t NextSerial();
  struct Pending {
    Clock::time_point deadline;
    ReplyHandler handler;
  };
  struct Served {
    std::string path;
    bool subtree;
    const BusInterface* interface;
    Find find;
  };

  void Send(const wire::Header& header, std::string_view body);
  void Handle(const wire::Message& message);
  // The first interface served at path that the object there has and wanted takes, with the
  // object; and whether there is an object at all.
  struct Found {
    bool object = false;
    const BusInterface* interface = nullptr;
    void* target = nullptr;
  };
  template <typename Wanted>
  Found Lookup(std::string_view path, Wanted wanted) const;
  void Dispatch(const wire::Message& call);
  void Properties(const wire::Message& call, Reply& reply);
  void TimeOut();

  BusStream stream_;
  std::uint32_t next_serial_ = 1;
  std::uint32_t hello_ = 0;
  Clock::time_point auth_deadline_;
  std::string unique_name_;
  std::function<void()> connected_;
  std::map<std::uint32_t, Pending> pending_;
  std::vector<std::pair<Match, SignalHandler>> matches_;
  std::vector<Served> served_;
};

}  // namespace platform::atspi
