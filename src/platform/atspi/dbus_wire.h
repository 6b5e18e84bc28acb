// The D-Bus wire format, as far as the program's own small client needs it (status_watcher.h):
// method calls with one string argument or none written out, and any message read back with
// every length checked against what is there, so that a bus that sends nonsense is told apart
// from one that speaks D-Bus without reading a byte beyond the message.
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
// The header's flag that keeps the bus from starting a service to answer.
inline constexpr std::uint8_t kNoAutoStart = 0x2;
// What the fixed part of every header takes, before its fields.
inline constexpr std::size_t kFixedHeader = 16;
// The largest message the wire format allows at all.
inline constexpr std::uint64_t kMaxMessage = std::uint64_t{1} << 27;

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
  std::uint32_t serial = 0;
  std::uint32_t reply_serial = 0;  // 0 when it has none
  std::string_view path, interface, member, error_name, sender, signature;
  std::span<const std::uint8_t> body;
  bool big_endian = false;

  Reader Body() const { return Reader(body, big_endian); }
};

// The message that is exactly these bytes, or nullopt when it is malformed.
std::optional<Message> ParseMessage(std::span<const std::uint8_t> bytes);

// What a dictionary of properties (a{sv}) says of accessibility; a property it does not name
// stays nullopt.
struct A11yStatus {
  std::optional<bool> is_enabled, screen_reader;
};
// Reads an a{sv} from reader; nullopt when it is malformed. Properties of other names or types
// are passed over.
std::optional<A11yStatus> ReadStatus(Reader& reader);

}  // namespace platform::atspi::wire
