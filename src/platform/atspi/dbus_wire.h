// The D-Bus wire format, as far as the program's own small clients need it (status_watcher.h,
// dbus_connection.h): messages of every type written out, with values of every type in their
// bodies, and any message read back with every length checked against what is there, so that a
// peer that sends nonsense is told apart from one that speaks D-Bus without reading a byte
// beyond the message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform::atspi::wire {

enum MessageType : std::uint8_t {
  kMethodCall = 1,
  kMethodReturn = 2,
  kError = 3,
  kSignal = 4,
};
// The header's flags: the caller wants no reply; the bus is not to start a service to answer.
inline constexpr std::uint8_t kNoReplyExpected = 0x1;
inline constexpr std::uint8_t kNoAutoStart = 0x2;
// What the fixed part of every header takes, before its fields.
inline constexpr std::size_t kFixedHeader = 16;
// The largest message the wire format allows at all.
inline constexpr std::uint64_t kMaxMessage = std::uint64_t{1} << 27;

// Writes values in little-endian order, each aligned from the start of what it writes (a body,
// which begins on 8 bytes). A string is written up to a nul within it, which D-Bus cannot carry.
class Writer {
 public:
  void Align(std::size_t alignment);
  void Byte(std::uint8_t value) { out_ += static_cast<char>(value); }
  void Boolean(bool value) { Uint32(value ? 1 : 0); }
  void Int16(std::int16_t value) { Uint16(static_cast<std::uint16_t>(value)); }
  void Uint16(std::uint16_t value);
  void Int32(std::int32_t value) { Uint32(static_cast<std::uint32_t>(value)); }
  void Uint32(std::uint32_t value);
  void Int64(std::int64_t value) { Uint64(static_cast<std::uint64_t>(value)); }
  void Uint64(std::uint64_t value);
  void Double(double value);
  // A string or an object path.
  void String(std::string_view text);
  void Signature(std::string_view text);
  // An array of elements whose type begins with element: Begin writes its length's place and
  // the padding before the first element, End the length of what was written between.
  struct ArrayMark {
    std::size_t length_at, start;
  };
  ArrayMark BeginArray(char element);
  void EndArray(ArrayMark mark);
  // A structure or a dictionary entry begins on 8 bytes.
  void BeginStruct() { Align(8); }
  // A variant: its type, then the caller writes one value of it.
  void Variant(std::string_view type) { Signature(type); }
  std::string& out() { return out_; }

 private:
  void Bytes(std::uint64_t value, int count);
  std::string out_;
};

// A message's header as written: what is empty (or 0) is left out.
struct Header {
  std::uint8_t type = kMethodCall;
  std::uint8_t flags = 0;
  std::uint32_t serial = 0;
  std::uint32_t reply_serial = 0;
  std::string_view path = {}, interface = {}, member = {}, error_name = {}, destination = {},
                   signature = {};
};
// The whole message, little-endian, of header and body (values of header.signature).
std::string Compose(const Header& header, std::string_view body);

// A method call, little-endian, with serial and flags; argument is its one string argument, or
// none when it is nullopt.
std::string MethodCall(std::uint32_t serial, std::uint8_t flags, std::string_view destination,
                       std::string_view path, std::string_view interface, std::string_view member,
                       std::optional<std::string_view> argument);

// The whole length of the message that begins with these bytes (its fixed header), or nullopt
// when they are no header: an unknown byte order or version, or lengths beyond the format's.
std::optional<std::uint64_t> MessageLength(std::span<const std::uint8_t, kFixedHeader> header);

// Values in a message's body, read in order from the start of the body, whose alignment is the
// message's own (a body starts on 8 bytes). Every read is nullopt or false when what it reads
// is not there, or not well formed; the reader is then of no further use.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> data, bool big_endian)
      : data_(data), big_endian_(big_endian) {}

  std::optional<std::uint8_t> Byte();
  std::optional<std::uint32_t> Uint32();
  std::optional<std::int32_t> Int32();
  std::optional<bool> Boolean();
  // A string or an object path, without its terminating nul.
  std::optional<std::string_view> String();
  std::optional<std::string_view> Signature();
  // Skips one value of the single complete type that signature begins with, and takes that type
  // off signature; false when the type or the value is malformed.
  bool Skip(std::string_view& signature, int depth = 0);
  // An array's length, with the reader at its first element (aligned as element_alignment
  // says), and where the array ends; nullopt when it would end beyond the data.
  std::optional<std::size_t> ArrayEnd(std::size_t element_alignment);
  bool Align(std::size_t alignment);
  std::size_t position() const { return position_; }
  bool at_end() const { return position_ == data_.size(); }

 private:
  std::optional<std::span<const std::uint8_t>> Take(std::size_t length);
  // Takes one complete type off signature without reading a value.
  static bool SkipType(std::string_view& signature, int depth);

  std::span<const std::uint8_t> data_;
  bool big_endian_;
  std::size_t position_ = 0;
};

// A message as the client looks at it; the views point into the bytes it was read from.
struct Message {
  std::uint8_t type = 0;
  std::uint8_t flags = 0;
  std::uint32_t serial = 0;
  std::uint32_t reply_serial = 0;  // 0 when it has none
  std::string_view path, interface, member, error_name, sender, signature;
  std::span<const std::uint8_t> body;
  bool big_endian = false;

  Reader Body() const { return Reader(body, big_endian); }
};

// The message that is exactly these bytes, or nullopt when it is malformed.
std::optional<Message> ParseMessage(std::span<const std::uint8_t> bytes);
// Whether the message's body is exactly one value of each type of its signature.
bool BodyMatches(const Message& message);

// What a dictionary of properties (a{sv}) says of accessibility; a property it does not name
// stays nullopt.
struct A11yStatus {
  std::optional<bool> is_enabled, screen_reader;
};
// Reads an a{sv} from reader; nullopt when it is malformed. Properties of other names or types
// are passed over.
std::optional<A11yStatus> ReadStatus(Reader& reader);

}  // namespace platform::atspi::wire
