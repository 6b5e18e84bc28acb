/*
 * Writes messages by appending to one growing string, and reads them with a cursor that only moves
 * forward over the received bytes. Going out, Compose lays down the fixed header, the array of
 * fields and the body; coming in, MessageLength sizes a message from its first 16 bytes and
 * ParseMessage walks the whole header. What is read comes back as views, so the bytes must outlive
 * the Message. Reads take their bytes through Take, which holds the bounds check. Both sides align
 * by the offset in their own buffer, so that buffer has to begin on 8 bytes of the message.
 */
#include "dbus_wire.h"

#include <algorithm>

namespace platform::atspi::wire {

namespace {

// How deep containers may nest: 32 arrays and 32 structures in the wire format, and as deep
// again through variants.
constexpr int kMaxDepth = 64;
// The longest array the wire format allows.
constexpr std::uint32_t kMaxArray = std::uint32_t{1} << 26;

// Compose writes all of these but kSender. ParseMessage keeps all but kDestination, which it skips
// like an unknown field.
enum HeaderField : std::uint8_t {
  kPath = 1,
  kInterface = 2,
  kMember = 3,
  kErrorName = 4,
  kReplySerial = 5,
  kDestination = 6,
  kSender = 7,
  kSignature = 8,
};

// For the numeric types this is also the size of the value, which Skip relies on. Unknown
// characters get 1 just as 'y', 'g' and 'v' do, so the result does not tell whether a type is
// valid.
std::size_t AlignmentOf(char type) {
  switch (type) {
    case 'n':
    case 'q':
      return 2;
    case 'b':
    case 'i':
    case 'u':
    case 'h':
    case 's':
    case 'o':
    case 'a':
      return 4;
    case 'x':
    case 't':
    case 'd':
    case '(':
    case '{':
      return 8;
    default:
      return 1;
  }
}

// Needs four readable bytes, at any address. Each byte is widened to unsigned before its shift, so
// that one of 0x80 or more does not end up in the sign bit of an int. The bytes 01 00 00 00 give 1
// in little-endian and 16777216 in big-endian order.
std::uint32_t Uint32At(const std::uint8_t* bytes, bool big_endian) {
  return big_endian ? std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
                          std::uint32_t{bytes[2]} << 8 | bytes[3]
                    : std::uint32_t{bytes[3]} << 24 | std::uint32_t{bytes[2]} << 16 |
                          std::uint32_t{bytes[1]} << 8 | bytes[0];
}

}  // namespace

// Pads by the length of out_ so far: at 5 bytes, Align(4) adds three zeros; at 8 it adds none.
void Writer::Align(std::size_t alignment) {
  while (out_.size() % alignment != 0) out_ += '\0';
}

// Puts the low byte first whatever the machine's own order, so 0x0102 in two bytes becomes 02 01.
// It does not pad; callers align first.
void Writer::Bytes(std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) Byte(static_cast<std::uint8_t>(value >> (8 * i)));
}

void Writer::Uint32(std::uint32_t value) {
  Align(4);
  Bytes(value, 4);
}

void Writer::String(std::string_view text) {
  // Without a nul, find gives npos and substr keeps the whole text. The length leaves out the
  // terminator: "ab" becomes 02 00 00 00, the two letters and 00.
  text = text.substr(0, text.find('\0'));
  Uint32(static_cast<std::uint32_t>(text.size()));
  out_ += text;
  out_ += '\0';
}

// The length is a single byte without padding before it, so text may be at most 255 characters.
void Writer::Signature(std::string_view text) {
  Byte(static_cast<std::uint8_t>(text.size()));
  out_ += text;
  out_ += '\0';
}

Writer::ArrayMark Writer::BeginArray(char element) {
  Uint32(0);
  // Taken after the write, because Uint32 may pad before it places the length. The start is taken
  // after the second padding, which the length must not count: in an empty writer an array of '('
  // has its length at 0 and its start at 8.
  const std::size_t length_at = out_.size() - 4;
  Align(AlignmentOf(element));
  return {length_at, out_.size()};
}

// Call it right after the last element, before anything else is written. The mark holds offsets,
// not pointers, so it stays good when out_ grows, and arrays can nest.
void Writer::EndArray(ArrayMark mark) {
  const auto length = static_cast<std::uint32_t>(out_.size() - mark.start);
  for (int i = 0; i < 4; ++i) out_[mark.length_at + i] = static_cast<char>(length >> (8 * i));
}

std::string Compose(const Header& header, std::string_view body) {
  Writer message;
  // Byte order, type, flags and protocol version. The 'l' has to agree with Writer::Bytes, which
  // puts low bytes first.
  for (const std::uint8_t byte : {std::uint8_t{'l'}, header.type, header.flags, std::uint8_t{1}}) {
    message.Byte(byte);
  }
  message.Uint32(static_cast<std::uint32_t>(body.size()));
  message.Uint32(header.serial);
  // The fields' array: each field a structure of its code and a variant.
  const auto fields = message.BeginArray('(');
  const struct {
    std::uint8_t code;
    char type;
    std::string_view text;
  } texts[] = {{kPath, 'o', header.path},
               {kInterface, 's', header.interface},
               {kMember, 's', header.member},
               {kErrorName, 's', header.error_name},
               {kDestination, 's', header.destination},
               {kSignature, 'g', header.signature}};
  // Each field that is present becomes a structure on 8 bytes: code, the signature of one
  // character, then the value.
  for (const auto& field : texts) {
    if (field.text.empty()) continue;
    message.BeginStruct();
    message.Byte(field.code);
    message.Variant(std::string_view(&field.type, 1));
    field.type == 'g' ? message.Signature(field.text) : message.String(field.text);
  }
  // No message has serial 0, so 0 can stand for no reply here.
  if (header.reply_serial != 0) {
    message.BeginStruct();
    message.Byte(kReplySerial);
    message.Variant("u");
    message.Uint32(header.reply_serial);
  }
  // Closed before the padding, since the array's length counts the fields alone. The padding is
  // there even when the body is empty, and makes offsets within body line up with the message.
  message.EndArray(fields);
  message.Align(8);
  message.out() += body;
  // out() returns a reference, so without the move the whole message would be copied.
  return std::move(message.out());
}

std::string MethodCall(std::uint32_t serial, std::uint8_t flags, std::string_view destination,
                       std::string_view path, std::string_view interface, std::string_view member,
                       std::optional<std::string_view> argument) {
  Writer body;
  // An empty argument is not the same as none: it still sends the signature "s" and a body of 5
  // bytes, while nullopt leaves out both.
  if (argument) body.String(*argument);
  return Compose({.type = kMethodCall,
                  .flags = flags,
                  .serial = serial,
                  .path = path,
                  .interface = interface,
                  .member = member,
                  .destination = destination,
                  .signature = argument ? "s" : ""},
                 body.out());
}

std::optional<std::uint64_t> MessageLength(std::span<const std::uint8_t, kFixedHeader> header) {
  if ((header[0] != 'l' && header[0] != 'B') || header[3] != 1) return std::nullopt;
  const bool big_endian = header[0] == 'B';
  const std::uint64_t body = Uint32At(&header[4], big_endian);
  const std::uint64_t fields = Uint32At(&header[12], big_endian);
  // Both lengths are held in 64 bits, so the sum below cannot wrap before it is compared with the
  // limit.
  if (fields > kMaxArray || body > kMaxMessage) return std::nullopt;
  // The fields are rounded up to 8 bytes, the body is not: fields of 61 and a body of 5 give 84 /
  // 8 * 8 + 5 = 85.
  const std::uint64_t length = (kFixedHeader + fields + 7) / 8 * 8 + body;
  if (length > kMaxMessage) return std::nullopt;
  return length;
}

std::optional<std::span<const std::uint8_t>> Reader::Take(std::size_t length) {
  // position_ never passes the end, so the subtraction cannot wrap, whereas position_ + length
  // could. A refused read leaves the position where it was.
  if (length > data_.size() - position_) return std::nullopt;
  const auto taken = data_.subspan(position_, length);
  position_ += length;
  return taken;
}

bool Reader::Align(std::size_t alignment) {
  // The outer remainder turns a full step into none: at position 5, Align(4) skips 3 bytes; at 8
  // it skips (4 - 0) % 4 = 0.
  const std::size_t padding = (alignment - position_ % alignment) % alignment;
  const auto pad = Take(padding);
  // Padding is zeros.
  return pad && std::all_of(pad->begin(), pad->end(), [](std::uint8_t b) { return b == 0; });
}

std::optional<std::uint8_t> Reader::Byte() {
  const auto bytes = Take(1);
  if (!bytes) return std::nullopt;
  return (*bytes)[0];
}

std::optional<std::uint32_t> Reader::Uint32() {
  if (!Align(4)) return std::nullopt;
  const auto bytes = Take(4);
  if (!bytes) return std::nullopt;
  return Uint32At(bytes->data(), big_endian_);
}

// A boolean takes four bytes, and a value other than 0 or 1 is malformed.
std::optional<bool> Reader::Boolean() {
  const auto value = Uint32();
  if (!value || *value > 1) return std::nullopt;
  return *value == 1;
}

std::optional<std::string_view> Reader::String() {
  const auto length = Uint32();
  // Refuses equality too, since the nul needs a byte of its own: with 5 bytes left, a length of 4
  // passes and 5 does not.
  if (!length || *length >= data_.size() - position_) return std::nullopt;
  const auto bytes = Take(std::size_t{*length} + 1);
  if (!bytes || bytes->back() != 0) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), *length);
  // No nul within.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  return text;
}

// Checks only length and nuls; whether the characters name types comes out when Skip walks them.
std::optional<std::string_view> Reader::Signature() {
  const auto length = Byte();
  if (!length) return std::nullopt;
  const auto bytes = Take(std::size_t{*length} + 1);
  if (!bytes || bytes->back() != 0) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), *length);
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  return text;
}

std::optional<std::size_t> Reader::ArrayEnd(std::size_t element_alignment) {
  const auto length = Uint32();
  // The order matters: Align moves to the first element before the length is held against what is
  // left, because the length does not count that padding. From position 0, a length of 16 with
  // alignment 8 ends at 24.
  if (!length || *length > kMaxArray || !Align(element_alignment) ||
      *length > data_.size() - position_) {
    return std::nullopt;
  }
  return position_ + *length;
}

// After true, signature begins with the next type and the reader stands behind the value. After
// false, both may have stopped midway.
bool Reader::Skip(std::string_view& signature, int depth) {
  if (signature.empty() || depth > kMaxDepth) return false;
  const char type = signature.front();
  signature.remove_prefix(1);
  switch (type) {
    case 'y':
      return Byte().has_value();
    case 'b':
      return Boolean().has_value();
    case 'n':
    case 'q':
    case 'i':
    case 'u':
    case 'h':
    case 'x':
    case 't':
    case 'd': {
      const std::size_t size = AlignmentOf(type);
      return Align(size) && Take(size).has_value();
    }
    case 's':
    case 'o':
      return String().has_value();
    case 'g':
      return Signature().has_value();
    case 'v': {
      // The inner signature comes from the data, so variants can nest without end there; passing
      // depth on is what stops the recursion.
      const auto inner = Signature();
      if (!inner) return false;
      std::string_view rest = *inner;
      // A variant holds exactly one complete type.
      return Skip(rest, depth + 1) && rest.empty();
    }
    case 'a': {
      if (signature.empty()) return false;
      const auto end = ArrayEnd(AlignmentOf(signature.front()));
      if (!end) return false;
      // An empty array still names a complete element type.
      if (position_ == *end) return SkipType(signature, depth + 1);
      std::string_view element = signature;
      // Every element is read against a fresh copy of the same type. After the last, element holds
      // what follows that type: of "sau", the array's elements take "s" and "au" is left. Each
      // value takes at least a byte, so the loop always advances.
      while (position_ < *end) {
        element = signature;
        if (!Skip(element, depth + 1) || position_ > *end) return false;
      }
      signature = element;
      return true;
    }
    case '(':
    case '{': {
      const char close = type == '(' ? ')' : '}';
      if (!Align(8)) return false;
      std::size_t members = 0;
      while (!signature.empty() && signature.front() != close) {
        if (!Skip(signature, depth + 1)) return false;
        ++members;
      }
      // The closing character must be there, a structure may not be empty, and a dictionary entry
      // has exactly a key and a value.
      if (signature.empty() || members == 0 || (type == '{' && members != 2)) return false;
      signature.remove_prefix(1);
      return true;
    }
    default:
      return false;
  }
}

// Keeps to the rules of Skip for nesting and members, so an element type is judged alike whether
// its array is empty or not.
bool Reader::SkipType(std::string_view& signature, int depth) {
  if (signature.empty() || depth > kMaxDepth) return false;
  const char type = signature.front();
  signature.remove_prefix(1);
  if (type == 'a') return SkipType(signature, depth + 1);
  if (type == '(' || type == '{') {
    const char close = type == '(' ? ')' : '}';
    std::size_t members = 0;
    while (!signature.empty() && signature.front() != close) {
      if (!SkipType(signature, depth + 1)) return false;
      ++members;
    }
    if (signature.empty() || members == 0 || (type == '{' && members != 2)) return false;
    signature.remove_prefix(1);
    return true;
  }
  return std::string_view("ybnqiuxtdhsogv").find(type) != std::string_view::npos;
}

std::optional<Message> ParseMessage(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kFixedHeader) return std::nullopt;
  const auto length = MessageLength(bytes.first<kFixedHeader>());
  // More bytes than one message are refused as well as fewer; the caller has to cut the stream by
  // MessageLength first.
  if (!length || *length != bytes.size()) return std::nullopt;
  Message message;
  message.big_endian = bytes[0] == 'B';
  message.type = bytes[1];
  message.flags = bytes[2];
  if (message.type < kMethodCall || message.type > kSignal) return std::nullopt;
  // Starts at the first byte of the message, not at the fields, so that alignment counts from
  // there.
  Reader header(bytes, message.big_endian);
  // The byte order, type, flags and version, looked at above.
  for (int i = 0; i < 4; ++i) header.Byte();
  const auto body_length = header.Uint32();
  const auto serial = header.Uint32();
  if (!body_length || !serial || *serial == 0) return std::nullopt;
  message.serial = *serial;
  const auto fields_end = header.ArrayEnd(8);
  if (!fields_end) return std::nullopt;
  while (header.position() < *fields_end) {
    // Each step runs only if the one before it succeeded, so testing type alone covers the
    // padding, the code and the signature.
    const auto code = header.Align(8) ? header.Byte() : std::nullopt;
    const auto type = code ? header.Signature() : std::nullopt;
    if (!type) return std::nullopt;
    std::string_view* text = nullptr;
    switch (*code) {
      case kPath:
        text = &message.path;
        break;
      case kInterface:
        text = &message.interface;
        break;
      case kMember:
        text = &message.member;
        break;
      case kErrorName:
        text = &message.error_name;
        break;
      case kSender:
        text = &message.sender;
        break;
      case kSignature:
        text = &message.signature;
        break;
      default:
        break;
    }
    // Means something only when text is set; reply serials and unknown codes do not use it.
    const std::string_view expected = *code == kSignature ? "g" : *code == kPath ? "o" : "s";
    if (text && *type == expected) {
      // A field that comes twice overwrites the first, so the last one stands.
      const auto value = *code == kSignature ? header.Signature() : header.String();
      if (!value) return std::nullopt;
      *text = *value;
    } else if (*code == kReplySerial && *type == "u") {
      const auto value = header.Uint32();
      if (!value) return std::nullopt;
      message.reply_serial = *value;
    } else {
      // A field of a code unknown, or of a known code with another type, is passed over.
      std::string_view rest = *type;
      if (!header.Skip(rest) || !rest.empty()) return std::nullopt;
    }
    // A value may lie within the message and still run past the end of the fields' array.
    if (header.position() > *fields_end) return std::nullopt;
  }
  // What is left after the padding must be exactly the length the header gave for the body.
  if (!header.Align(8) || bytes.size() - header.position() != *body_length) return std::nullopt;
  message.body = bytes.subspan(header.position());
  return message;
}

// The reader must stand at the array's length; the caller has to know that the type is a{sv}. Each
// entry is read by hand as name, the variant's signature and value.
std::optional<A11yStatus> ReadStatus(Reader& reader) {
  const auto end = reader.ArrayEnd(8);
  if (!end) return std::nullopt;
  A11yStatus status;
  while (reader.position() < *end) {
    if (!reader.Align(8)) return std::nullopt;
    const auto name = reader.String();
    const auto type = name ? reader.Signature() : std::nullopt;
    if (!type) return std::nullopt;
    std::optional<bool>* target = *name == "IsEnabled"             ? &status.is_enabled
                                  : *name == "ScreenReaderEnabled" ? &status.screen_reader
                                                                   : nullptr;
    // A known name with another type goes to the branch below and leaves its property as it was.
    if (target && *type == "b") {
      *target = reader.Boolean();
      if (!*target) return std::nullopt;
    } else {
      std::string_view rest = *type;
      // Starts at depth 1 because the variant around the value has already been opened here.
      if (!reader.Skip(rest, 1) || !rest.empty()) return std::nullopt;
    }
    if (reader.position() > *end) return std::nullopt;
  }
  return status;
}

}  // namespace platform::atspi::wire
