// The bridge's own D-Bus: values of every type written as the wire format lays them out and read
// back; and the connection against a peer on a socketpair that plays the bus, greeting it, calling
// its objects, answering its calls late or never, sending it garbage and not reading from it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/atspi/dbus_connection.h"

namespace platform::atspi {
namespace {

using wire::Writer;

// Each byte is made unsigned before the shift; a negative char would otherwise give an index
// outside kDigits. 0xab becomes "ab".
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// One value or sequence for the writer, with the exact bytes it must produce.
struct Written {
  const char* signature;
  std::function<void(Writer&)> write;
  const char* hex;  // the body, as the format lays it out from an 8-byte boundary
};

// Each body goes into a whole message, which the reader must take as one of its signature.
TEST(DbusWriter, LaysOutEveryTypeAlignedAndTheReaderTakesItBack) {
  // A leading y puts the next value off its boundary, so the padding shows: in "yi" three zero
  // bytes follow 01, in "yn" one and in "yx" seven. Numbers are little-endian, so 0x1234 reads
  // 3412.
  const std::vector<Written> cases = {
      {"y", [](Writer& w) { w.Byte(0xab); }, "ab"},
      {"yb", [](Writer& w) { w.Byte(1), w.Boolean(true); },
       "010000000100000"
       "0"},
      {"yn", [](Writer& w) { w.Byte(1), w.Int16(-2); }, "0100feff"},
      {"yq", [](Writer& w) { w.Byte(1), w.Uint16(0x1234); }, "01003412"},
      {"yi", [](Writer& w) { w.Byte(1), w.Int32(-1); }, "01000000ffffffff"},
      {"yx", [](Writer& w) { w.Byte(1), w.Int64(-2); }, "0100000000000000feffffffffffffff"},
      {"t", [](Writer& w) { w.Uint64(0x0102030405060708); }, "0807060504030201"},
      {"d", [](Writer& w) { w.Double(1.0); }, "000000000000f03f"},
      {"s", [](Writer& w) { w.String("hi"); }, "02000000686900"},
      // A nul ends what a string can carry.
      {"s", [](Writer& w) { w.String(std::string_view("a\0b", 3)); }, "010000006100"},
      {"o", [](Writer& w) { w.String("/a"); }, "020000002f6100"},
      {"g", [](Writer& w) { w.Signature("ai"); },
       "0261690"
       "0"},
      {"yv",
       [](Writer& w) {
         w.Byte(7);
         // Variant writes only the signature, and the value is written after it. Here 07 and 01 75
         // 00 fill four bytes, so the number needs no padding.
         w.Variant("u");
         w.Uint32(5);
       },
       "070175000500000"
       "0"},
      // An empty array of structures still pads to their first element.
      {"a(ii)",
       [](Writer& w) {
         // The length is 0, yet four bytes of padding follow it up to the 8-byte boundary of a
         // structure; the length does not count them.
         const auto array = w.BeginArray('(');
         w.EndArray(array);
       },
       "0000000000000000"},
      {"a(so)",
       [](Writer& w) {
         // The length 0x0e is 14: ":1" takes 4 + 2 + 1 bytes and one of padding, then "/" takes 4
         // + 1 + 1. The padding between the length and the first structure is left out.
         const auto array = w.BeginArray('(');
         w.BeginStruct();
         w.String(":1");
         w.String("/");
         w.EndArray(array);
       },
       "0e00000000000000"
       "020000003a310000"
       "010000002f00"},
      {"a{sv}",
       [](Writer& w) {
         // The length 0x10 is 16: 6 bytes for "k", 3 for the variant's signature, 3 of padding and
         // 4 for the boolean, which travels as a 32-bit number.
         const auto array = w.BeginArray('{');
         w.BeginStruct();
         w.String("k");
         w.Variant("b");
         w.Boolean(false);
         w.EndArray(array);
       },
       "1000000000000000"
       "010000006b000162"
       "0000000000000000"},
      {"aai",
       [](Writer& w) {
         // The inner array closes first. Its length is 4, and the outer one's is 8, as it also
         // counts the inner length field.
         const auto outer = w.BeginArray('a');
         const auto inner = w.BeginArray('i');
         w.Int32(3);
         w.EndArray(inner);
         w.EndArray(outer);
       },
       "08000000040000000300000"
       "0"},
  };
  // D-Bus does not allow a serial of 0, so counting starts at 1.
  std::uint32_t serial = 1;
  for (const Written& c : cases) {
    SCOPED_TRACE(c.signature);
    Writer body;
    c.write(body);
    EXPECT_EQ(Hex(body.out()), c.hex);
    const std::string bytes = wire::Compose({.type = wire::kSignal,
                                             .serial = serial++,
                                             .path = "/p",
                                             .interface = "a.b",
                                             .member = "C",
                                             .signature = c.signature},
                                            body.out());
    const auto message =
        wire::ParseMessage({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    ASSERT_TRUE(message);
    EXPECT_EQ(message->signature, c.signature);
    EXPECT_EQ(message->path, "/p");
    // Parsing the message is one check; that the body really holds what the signature says is
    // another.
    EXPECT_TRUE(wire::BodyMatches(*message));
  }
}

// Headers of each type carry what they were given, and the reader reads the values back.
TEST(DbusWriter, HeadersAndValuesComeBackAsWritten) {
  Writer body;
  body.String("detail");
  body.Int32(-7);
  // The variant holds a structure, so the bytes after its signature must be padded to 8 before the
  // first member.
  body.Variant("(so)");
  body.BeginStruct();
  body.String(":1.2");
  body.String("/x");
  const std::string bytes = wire::Compose({.type = wire::kError,
                                           .flags = wire::kNoReplyExpected,
                                           .serial = 9,
                                           .reply_serial = 4,
                                           .error_name = "a.B",
                                           .destination = ":1.9",
                                           .signature = "siv"},
                                          body.out());
  const auto message =
      wire::ParseMessage({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  ASSERT_TRUE(message);
  EXPECT_EQ(message->type, wire::kError);
  EXPECT_EQ(message->flags, wire::kNoReplyExpected);
  EXPECT_EQ(message->serial, 9u);
  EXPECT_EQ(message->reply_serial, 4u);
  EXPECT_EQ(message->error_name, "a.B");
  wire::Reader reader = message->Body();
  EXPECT_EQ(reader.String(), "detail");
  EXPECT_EQ(reader.Int32(), -7);
  EXPECT_EQ(reader.Signature(), "(so)");
  // The reader has to step over the structure's padding itself: "detail" and the number end at
  // byte 16, the signature (so) at 22, and the structure starts at 24.
  EXPECT_TRUE(reader.Align(8));
  EXPECT_EQ(reader.String(), ":1.2");
  EXPECT_EQ(reader.String(), "/x");
  // Nothing may be left over, or the writer put in more than the signature covers.
  EXPECT_TRUE(reader.at_end());
}

// A peer on the other end of a socketpair that plays the bus.
class FakeBus : public ::testing::Test {
 protected:
  // Both ends are served from the test's one thread, so they are non-blocking: a read with nothing
  // waiting must return, not hang. The connection is given fds[0], and the test keeps fds[1] as
  // the bus's end.
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds), 0);
    peer_ = fds[1];
    connection_ = std::make_unique<DbusConnection>(fds[0]);
    connection_->OnConnected([this] { connected_ = true; });
  }
  void TearDown() override { close(peer_); }

  // Everything the connection has sent, after it has had its turn.
  std::string Take() {
    // No event loop runs here, so the connection reads, writes and times out only when a test
    // calls Ready().
    connection_->Ready();
    std::string got;
    char buffer[65536];
    // Ends when nothing is waiting (-1) or the connection has closed its end (0).
    for (ssize_t n; (n = recv(peer_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
      got.append(buffer, n);
    return got;
  }
  void Give(std::string_view bytes) {
    // MSG_NOSIGNAL makes a closed other end a failed assertion instead of a SIGPIPE that ends the
    // test program. The bytes must fit into the socket buffer in one go, as a partial send fails
    // too.
    ASSERT_EQ(send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
    connection_->Ready();
  }
  // The messages in bytes, one after another.
  static std::vector<std::string> Split(std::string bytes) {
    std::vector<std::string> messages;
    // The fixed header is enough to tell a message's length. A remainder that is shorter than
    // that, has no readable length or is cut off ends the loop and is left out of the result.
    while (bytes.size() >= wire::kFixedHeader) {
      const auto length = wire::MessageLength(std::span<const std::uint8_t, wire::kFixedHeader>(
          reinterpret_cast<const std::uint8_t*>(bytes.data()), wire::kFixedHeader));
      if (!length || *length > bytes.size()) break;
      messages.push_back(bytes.substr(0, *length));
      bytes.erase(0, *length);
    }
    return messages;
  }
  // Unreadable bytes give an empty message, so a test fails on the fields it compares instead of
  // reading an empty optional.
  static wire::Message Parse(const std::string& bytes) {
    return wire::ParseMessage({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})
        .value_or(wire::Message{});
  }
  // Plays the bus's half of the opening: accepts the authentication, then answers Hello with the
  // name :1.5. A failed ASSERT leaves only this function, which is why tests call it inside
  // ASSERT_NO_FATAL_FAILURE.
  void Greet() {
    const std::string auth = Take();
    // The length is given because the text starts with a nul, at which a plain literal would end:
    // 1 + 14 characters make 15.
    ASSERT_TRUE(auth.starts_with(std::string("\0AUTH EXTERNAL ", 15))) << auth;
    Give("OK 0123456789abcdef\r\n");
    std::string hello = Take();
    ASSERT_TRUE(hello.starts_with("BEGIN\r\n"));
    // Drops the 7 characters of "BEGIN\r\n"; the Hello call comes right behind them in the same
    // bytes.
    hello.erase(0, 7);
    const wire::Message call = Parse(hello);
    ASSERT_EQ(call.member, "Hello");
    Writer name;
    name.String(":1.5");
    // The reply serial ties this answer to the Hello call; the connection counts as connected only
    // after it.
    Give(wire::Compose(
        {.type = wire::kMethodReturn, .serial = 1, .reply_serial = call.serial, .signature = "s"},
        name.out()));
    ASSERT_TRUE(connected_);
    ASSERT_EQ(connection_->unique_name(), ":1.5");
  }

  int peer_ = -1;
  std::unique_ptr<DbusConnection> connection_;
  bool connected_ = false;
};

// An object under /t answering Add(ii) -> i, with a property Name.
const BusInterface kAdder = {
    "t.Adder",
    {{"Add", "ii", "i",
      [](void*, wire::Reader& arguments, Reply& reply) {
        // The two reads take the arguments in order, since each declarator is finished before the
        // next begins. Swapping them would swap a and b.
        const std::int32_t a = arguments.Int32().value_or(0), b = arguments.Int32().value_or(0);
        // Gives the test a way to make a handler refuse a call whose signature is right.
        if (b == 0) return reply.Error(kInvalidArgs, "zero");
        reply.body.Int32(a + b);
      }}},
    {{"Name", "s", [](void*, std::string_view, Writer& value) { value.String("adder"); }}}};

// One call and what must come back. At most one of error and body is set; an empty body still
// means a reply, unlike nullptr.
struct CallCase {
  const char* what;
  const char* path;
  const char* interface;
  const char* member;
  const char* signature;
  std::function<void(Writer&)> arguments;
  std::uint8_t flags;
  // The reply: its error's name, or the body's bytes in hex; nullptr: no reply at all.
  const char* error;
  const char* body;
};

// Sends each case as a method call from the bus and compares the one reply, or its absence, with
// what the case expects. All cases share one connection, so a refused call must leave it fit for
// the next.
TEST_F(FakeBus, CallsOnServedObjectsAreAnsweredOrRefusedAsDbusErrors) {
  ASSERT_NO_FATAL_FAILURE(Greet());
  int object = 0;
  // The lookup gives the same object for each path but /t/gone, whose nullptr must reach the
  // caller as kUnknownObject.
  connection_->Serve("/t", true, kAdder, [&](std::string_view path, const BusInterface&) {
    return path == "/t/gone" ? nullptr : static_cast<void*>(&object);
  });
  auto two = [](std::int32_t a, std::int32_t b) {
    // Captured by value, as the function runs long after a and b are gone.
    return [=](Writer& w) { w.Int32(a), w.Int32(b); };
  };
  // 05000000 is 2 + 3 as a little-endian number. Get returns a variant: 01 73 00 for "s", a byte
  // of padding, then "adder" with its length and nul. The 0x16 of GetAll is 22: 9 bytes for
  // "Name", 3 for the signature and 10 for "adder". "/tt" begins with "/t" as text but is not
  // below it as a path.
  const std::vector<CallCase> cases = {
      {"answered", "/t/1", "t.Adder", "Add", "ii", two(2, 3), 0, nullptr, "05000000"},
      {"without interface", "/t/1", "", "Add", "ii", two(2, 3), 0, nullptr, "05000000"},
      {"handler's error", "/t/1", "t.Adder", "Add", "ii", two(2, 0), 0, kInvalidArgs, nullptr},
      {"unknown method", "/t/1", "t.Adder", "Sub", "ii", two(2, 3), 0, kUnknownMethod, nullptr},
      {"other interface", "/t/1", "t.Other", "Add", "ii", two(2, 3), 0, kUnknownMethod, nullptr},
      {"no such object", "/t/gone", "t.Adder", "Add", "ii", two(2, 3), 0, kUnknownObject, nullptr},
      {"outside the tree", "/u", "t.Adder", "Add", "ii", two(2, 3), 0, kUnknownObject, nullptr},
      {"the prefix's sibling", "/tt", "t.Adder", "Add", "ii", two(2, 3), 0, kUnknownObject,
       nullptr},
      {"other signature", "/t/1", "t.Adder", "Add", "i", [](Writer& w) { w.Int32(1); }, 0,
       kInvalidArgs, nullptr},
      {"no reply wanted", "/t/1", "t.Adder", "Add", "ii", two(2, 3), wire::kNoReplyExpected,
       nullptr, nullptr},
      {"property", "/t/1", "org.freedesktop.DBus.Properties", "Get", "ss",
       [](Writer& w) { w.String("t.Adder"), w.String("Name"); }, 0, nullptr,
       "0173000005000000616464657200"},
      {"unknown property", "/t/1", "org.freedesktop.DBus.Properties", "Get", "ss",
       [](Writer& w) { w.String("t.Adder"), w.String("Age"); }, 0,
       "org.freedesktop.DBus.Error.UnknownProperty", nullptr},
      {"read only", "/t/1", "org.freedesktop.DBus.Properties", "Set", "ssv",
       [](Writer& w) { w.String("t.Adder"), w.String("Name"), w.Variant("s"), w.String("x"); }, 0,
       "org.freedesktop.DBus.Error.PropertyReadOnly", nullptr},
      {"all properties", "/t/1", "org.freedesktop.DBus.Properties", "GetAll", "s",
       [](Writer& w) { w.String("t.Adder"); }, 0, nullptr,
       "1600000000000000040000004e616d6500017300050000006164646572"
       "00"},
      {"ping", "/", "org.freedesktop.DBus.Peer", "Ping", "", [](Writer&) {}, 0, nullptr, ""},
  };
  std::uint32_t serial = 100;
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.what);
    Writer arguments;
    c.arguments(arguments);
    // A new serial for each call, from 101 on, so that a reply to an earlier case cannot pass for
    // this one's.
    Give(wire::Compose({.type = wire::kMethodCall,
                        .flags = c.flags,
                        .serial = ++serial,
                        .path = c.path,
                        .interface = c.interface,
                        .member = c.member,
                        .destination = ":1.5",
                        .signature = c.signature},
                       arguments.out()));
    const auto replies = Split(Take());
    // Take() has already given the connection its turn, so an empty result means that it chose not
    // to answer.
    if (!c.error && !c.body) {
      EXPECT_TRUE(replies.empty());
      continue;
    }
    ASSERT_EQ(replies.size(), 1u);
    const wire::Message reply = Parse(replies[0]);
    EXPECT_EQ(reply.reply_serial, serial);
    if (c.error) {
      EXPECT_EQ(reply.type, wire::kError);
      EXPECT_EQ(reply.error_name, c.error);
    } else {
      EXPECT_EQ(reply.type, wire::kMethodReturn);
      EXPECT_EQ(Hex({reinterpret_cast<const char*>(reply.body.data()), reply.body.size()}), c.body);
    }
  }
  EXPECT_FALSE(connection_->closed());
}

// A reply comes to its call's handler; a call not answered in time gets a NoReply error of its
// own, and the late reply after it is passed over.
TEST_F(FakeBus, RepliesComeToTheirCallsAndLateOnesTimeOut) {
  ASSERT_NO_FATAL_FAILURE(Greet());
  std::vector<std::string> heard;
  // Keeps errors by name and good replies as "reply", so one list shows both the kind and the
  // order of what was heard.
  auto note = [&](const wire::Message& m) {
    heard.push_back(m.type == wire::kError ? std::string(m.error_name) : "reply");
  };
  ASSERT_TRUE(connection_->Call({"a.b", "/", "a.b", "Soon"}, "", "", note));
  ASSERT_TRUE(
      connection_->Call({"a.b", "/", "a.b", "Late"}, "", "", note, std::chrono::milliseconds(1)));
  const auto calls = Split(Take());
  ASSERT_EQ(calls.size(), 2u);
  // The deadline is the earliest of the waiting calls, here the one of Late, and not the longer
  // default of Soon.
  EXPECT_LE(connection_->deadline(), DbusConnection::Clock::now() + std::chrono::milliseconds(1));
  // Sleeps past the 1 ms limit; the Ready() after it is what notices that the time is up.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  connection_->Ready();
  EXPECT_EQ(heard, std::vector<std::string>{kNoReply});
  // Late is answered first, though it has already failed: its reply must add nothing to heard,
  // while the one to Soon still gets through.
  for (const std::string& call : {calls[1], calls[0]}) {
    Give(wire::Compose(
        {.type = wire::kMethodReturn, .serial = 7, .reply_serial = Parse(call).serial}, ""));
  }
  EXPECT_EQ(heard, (std::vector<std::string>{kNoReply, "reply"}));
  // With no call left waiting there is nothing to wake up for.
  EXPECT_EQ(connection_->deadline(), loop::kNever);
}

// Signals reach the handlers of the matches they pass, and the rule goes to the bus.
TEST_F(FakeBus, SignalsReachTheMatchesTheyPass) {
  ASSERT_NO_FATAL_FAILURE(Greet());
  std::vector<std::string> heard;
  // The rule text goes to the bus, while the fields beside it are what the connection itself
  // compares with each signal; "x" is matched with the first argument.
  connection_->AddMatch("type='signal'", {"", "/p", "a.b", "Changed", "x"},
                        [&](const wire::Message& m) { heard.emplace_back(m.member); });
  const auto rules = Split(Take());
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(Parse(rules[0]).member, "AddMatch");
  std::uint32_t serial = 10;
  // Of the four signals only x with Changed passes: y fails on the argument and Other on the
  // member.
  for (const char* arg0 : {"x", "y"}) {
    for (const char* member : {"Changed", "Other"}) {
      Writer body;
      body.String(arg0);
      Give(wire::Compose({.type = wire::kSignal,
                          .serial = ++serial,
                          .path = "/p",
                          .interface = "a.b",
                          .member = member,
                          .signature = "s"},
                         body.out()));
    }
  }
  EXPECT_EQ(heard, std::vector<std::string>{"Changed"});
}

// A peer that is no bus: a refusal, garbage for a message, a body that is not its signature.
TEST_F(FakeBus, APeerThatSpeaksNoDbusIsLeft) {
  // Two cases begin with an OK, so that what follows is read as messages. An 'x' is no byte-order
  // mark, which must be 'l' or 'B'. In the last case the header is sound, but four ff bytes claim
  // a string far longer than the body.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"refused", "REJECTED EXTERNAL\r\n"},
      {"garbage", std::string("OK 1\r\n") + std::string(64, 'x')},
      {"a body that is not its signature", "OK 1\r\n" + wire::Compose({.type = wire::kSignal,
                                                                       .serial = 1,
                                                                       .path = "/",
                                                                       .interface = "a.b",
                                                                       .member = "C",
                                                                       .signature = "s"},
                                                                      std::string(4, '\xff'))},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    // The framework sets up once per test, so each case renews the socketpair and the connection
    // by hand; the last peer is closed by the framework's own TearDown.
    TearDown();
    SetUp();
    // Lets the connection send its authentication first, so that the bytes arrive as the answer to
    // it.
    Take();
    Give(bytes);
    EXPECT_TRUE(connection_->closed());
    // A closed connection must ask poll for nothing, or a loop would keep waking for it.
    EXPECT_EQ(connection_->events(), 0);
  }
}

// A peer that never reads: what waits to be sent is bounded, and the connection ends instead.
TEST_F(FakeBus, APeerThatDoesNotReadIsLeftOnceTheQueueIsFull) {
  ASSERT_NO_FATAL_FAILURE(Greet());
  const std::string big(64 * 1024, 'a');
  Writer body;
  body.String(big);
  int sent = 0;
  // Nothing is taken from the peer's end here, so the socket buffer fills first and the
  // connection's own queue after it. The limit of 1000 makes a connection that never gives up fail
  // the test instead of looping forever.
  for (; sent < 1000 && !connection_->closed(); ++sent) {
    connection_->Signal("/p", "a.b", "Big", "s", body.out());
    connection_->Ready();
  }
  EXPECT_TRUE(connection_->closed());
  // 200 signals of 64 KiB are 12.5 MiB, so the socket buffer and the queue together must give out
  // before that.
  EXPECT_LT(sent, 200);
}

}  // namespace
}  // namespace platform::atspi
