// The program's own D-Bus reader on messages a bus could send: the status of accessibility as
// a launcher answers it, with properties of every other kind around it, in either byte order;
// and messages cut short, with lengths that run past their end, or values out of their type.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/atspi/dbus_wire.h"

namespace platform::atspi::wire {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes values as the wire has them, in either byte order, aligned from the message's start.
struct Out {
  bool big = false;
  Bytes b;
  void Align(std::size_t n) {
    while (b.size() % n) b.push_back(0);
  }
  void Y(std::uint8_t v) { b.push_back(v); }
  void U(std::uint32_t v) {
    Align(4);
    for (int i = 0; i < 4; ++i) {
      b.push_back(static_cast<std::uint8_t>(v >> (big ? 24 - 8 * i : 8 * i)));
    }
  }
  void S(const std::string& s) {
    U(static_cast<std::uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
  }
  void G(const std::string& s) {
    Y(static_cast<std::uint8_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
  }
  // One dictionary entry's start: its name and the variant's type.
  void Entry(const std::string& name, const std::string& type) {
    Align(8);
    S(name);
    G(type);
  }
};

using Body = std::function<void(Out&)>;

// A method return to serial 4 with body of signature; big-endian when big.
Bytes Reply(const std::string& signature, const Body& body, bool big = false) {
  Out fields{big, {}};
  // As the fields lie in the message: from offset 16, each on 8 bytes.
  fields.b.assign(16, 0);
  fields.Align(8), fields.Y(5), fields.G("u"), fields.U(4);
  fields.Align(8), fields.Y(8), fields.G("g"), fields.G(signature);
  fields.Align(8), fields.Y(7), fields.G("s"), fields.S(":1.7");
  Out content{big, {}};
  body(content);
  Out m{big, {}};
  m.Y(big ? 'B' : 'l'), m.Y(2), m.Y(0), m.Y(1);
  m.U(static_cast<std::uint32_t>(content.b.size()));
  m.U(9);
  m.U(static_cast<std::uint32_t>(fields.b.size() - 16));
  m.b.insert(m.b.end(), fields.b.begin() + 16, fields.b.end());
  m.Align(8);
  m.b.insert(m.b.end(), content.b.begin(), content.b.end());
  return m.b;
}

// An a{sv} from entries written by write.
Body Dict(const Body& write) {
  return [write](Out& o) {
    o.U(0);
    const std::size_t length_at = o.b.size() - 4;
    o.Align(8);
    const std::size_t start = o.b.size();
    write(o);
    const auto length = static_cast<std::uint32_t>(o.b.size() - start);
    for (int i = 0; i < 4; ++i) {
      o.b[length_at + i] = static_cast<std::uint8_t>(length >> (o.big ? 24 - 8 * i : 8 * i));
    }
  };
}

const Body kOnOff = Dict([](Out& o) {
  o.Entry("IsEnabled", "b"), o.U(1);
  o.Entry("ScreenReaderEnabled", "b"), o.U(0);
});

// The message as ParseMessage and ReadStatus take it: the status read, "malformed" where either
// refuses it, or "unparsed" where the message itself is refused.
std::string Read(const Bytes& bytes) {
  const auto message = ParseMessage(bytes);
  if (!message) return "unparsed";
  Reader body = message->Body();
  const auto status = message->signature == "a{sv}" ? ReadStatus(body) : std::nullopt;
  if (!status || !body.at_end()) return "malformed";
  auto show = [](const std::optional<bool>& v) { return v ? (*v ? "on" : "off") : "-"; };
  return std::string(show(status->is_enabled)) + " " + show(status->screen_reader);
}

Bytes Patched(Bytes bytes, std::size_t at, std::initializer_list<std::uint8_t> with) {
  std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return bytes;
}

Bytes Cut(Bytes bytes, std::size_t off) {
  bytes.resize(bytes.size() - off);
  return bytes;
}

struct Case {
  const char* name;
  Bytes bytes;
  const char* read;
};

TEST(DbusWire, ReadsTheStatusAndRefusesWhatIsMalformed) {
  const Bytes on = Reply("a{sv}", kOnOff);
  // Where the body's first byte is (the array's length), in the reply above.
  const std::size_t body = on.size() - ParseMessage(on)->body.size();
  const Case cases[] = {
      {"on and off", on, "on off"},
      {"big-endian", Reply("a{sv}", kOnOff, true), "on off"},
      {"empty", Reply("a{sv}", Dict([](Out&) {})), "- -"},
      {"others of every kind around it", Reply("a{sv}", Dict([](Out& o) {
                                                 o.Entry("Name", "s"), o.S("launcher");
                                                 o.Entry("List", "a(yx)"), o.U(16), o.Align(8);
                                                 o.Y(1), o.Align(8), o.b.resize(o.b.size() + 8);
                                                 o.Entry("Empty", "a{sv}"), o.U(0), o.Align(8);
                                                 o.Entry("Nested", "v"), o.G("ai"), o.U(4), o.U(7);
                                                 o.Entry("ScreenReaderEnabled", "b"), o.U(1);
                                               })),
       "- on"},
      {"the right name of another type",
       Reply("a{sv}", Dict([](Out& o) { o.Entry("IsEnabled", "s"), o.S("yes"); })), "- -"},
      {"a boolean of 2", Reply("a{sv}", Dict([](Out& o) { o.Entry("IsEnabled", "b"), o.U(2); })),
       "malformed"},
      {"a variant of two types",
       Reply("a{sv}", Dict([](Out& o) { o.Entry("IsEnabled", "bb"), o.U(1), o.U(1); })),
       "malformed"},
      {"a structure never closed",
       Reply("a{sv}", Dict([](Out& o) { o.Entry("X", "(i"), o.Align(8), o.U(1); })), "malformed"},
      {"a dictionary entry of three",
       Reply("a{sv}", Dict([](Out& o) { o.Entry("X", "a{sss}"), o.U(0), o.Align(8); })),
       "malformed"},
      {"variants nested past any limit", Reply("a{sv}", Dict([](Out& o) {
                                                 o.Entry("X", "v");
                                                 for (int i = 0; i < 200; ++i) o.G("v");
                                                 o.G("y"), o.Y(1);
                                               })),
       "malformed"},
      {"a string without its nul", Patched(on, body + 21, {'x'}), "malformed"},
      {"a string past the end", Patched(on, body + 8, {0xff, 0xff, 0xff, 0x7f}), "malformed"},
      {"the array past the end", Patched(on, body, {0xff, 0xff, 0, 0}), "malformed"},
      {"the array longer than the format allows", Patched(on, body, {0, 0, 0, 0x10}), "malformed"},
      {"padding that is not zeros", Patched(on, body + 4, {1}), "malformed"},
      {"a reply of another shape", Reply("s", [](Out& o) { o.S("enabled"); }), "malformed"},
      {"bytes beyond the dictionary",
       Reply("a{sv}y",
             [](Out& o) {
               kOnOff(o);
               o.Y(1);
             }),
       "malformed"},
      {"an unknown byte order", Patched(on, 0, {'x'}), "unparsed"},
      {"another version", Patched(on, 3, {2}), "unparsed"},
      {"no type", Patched(on, 1, {0}), "unparsed"},
      {"serial 0", Patched(on, 8, {0}), "unparsed"},
      {"the body longer than the message", Patched(on, 4, {0xff, 0xff, 0, 0}), "unparsed"},
      {"the body beyond the format", Patched(on, 4, {0xff, 0xff, 0xff, 0xff}), "unparsed"},
      {"the fields beyond the format", Patched(on, 12, {0xff, 0xff, 0xff, 0xff}), "unparsed"},
      {"the fields past the body", Patched(on, 12, {0xf0, 0, 0, 0}), "unparsed"},
      {"a field's string past the end", Patched(on, 16 + 24 + 4, {0xff, 0xff, 0, 0}), "unparsed"},
      {"cut by a byte", Cut(on, 1), "unparsed"},
      {"cut to its header", Bytes(on.begin(), on.begin() + 16), "unparsed"},
      {"nothing", Bytes{}, "unparsed"},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.bytes), c.read) << c.name;
}

// The calls the client makes read back as what they say, and a longer message's length is told
// from its first 16 bytes.
TEST(DbusWire, MethodCallsReadBack) {
  const std::string call =
      MethodCall(4, kNoAutoStart, "org.a11y.Bus", "/org/a11y/bus",
                 "org.freedesktop.DBus.Properties", "GetAll", "org.a11y.Status");
  const Bytes bytes(call.begin(), call.end());
  ASSERT_GE(bytes.size(), kFixedHeader);
  EXPECT_EQ(MessageLength(std::span<const std::uint8_t, kFixedHeader>(bytes.data(), kFixedHeader)),
            std::optional<std::uint64_t>(bytes.size()));
  const auto message = ParseMessage(bytes);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->type, kMethodCall);
  EXPECT_EQ(bytes[2], kNoAutoStart);
  EXPECT_EQ(message->serial, 4u);
  EXPECT_EQ(message->path, "/org/a11y/bus");
  EXPECT_EQ(message->interface, "org.freedesktop.DBus.Properties");
  EXPECT_EQ(message->member, "GetAll");
  EXPECT_EQ(message->signature, "s");
  Reader body = message->Body();
  EXPECT_EQ(body.String(), std::optional<std::string_view>("org.a11y.Status"));
  EXPECT_TRUE(body.at_end());

  const std::string hello = MethodCall(1, 0, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "Hello", std::nullopt);
  const Bytes greeting_bytes(hello.begin(), hello.end());
  const auto greeting = ParseMessage(greeting_bytes);
  ASSERT_TRUE(greeting);
  EXPECT_EQ(greeting->member, "Hello");
  EXPECT_TRUE(greeting->body.empty());
}

}  // namespace
}  // namespace platform::atspi::wire
