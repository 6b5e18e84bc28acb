// The values that only the bridge writes or reads, and its check of a whole body, apart from
// the rest of the wire format so that the program, which links that too, carries none of them.
#include <bit>

#include "dbus_wire.h"

namespace platform::atspi::wire {

void Writer::Uint16(std::uint16_t value) {
  Align(2);
  Bytes(value, 2);
}

void Writer::Uint64(std::uint64_t value) {
  Align(8);
  Bytes(value, 8);
}

void Writer::Double(double value) {
  Uint64(std::bit_cast<std::uint64_t>(value));
}

std::optional<std::int32_t> Reader::Int32() {
  const auto value = Uint32();
  if (!value) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

bool BodyMatches(const Message& message) {
  Reader body = message.Body();
  std::string_view signature = message.signature;
  while (!signature.empty()) {
    if (!body.Skip(signature)) return false;
  }
  return body.at_end();
}

}  // namespace platform::atspi::wire
