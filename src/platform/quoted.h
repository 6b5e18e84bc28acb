// Text from outside the program (the environment, a file), fit for a message.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// In double quotes, printable ASCII as is and every other byte as \xNN, so that a value with
// control bytes cannot reach the terminal raw.
inline std::string Quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += ch;
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out + "\"";
}

}  // namespace platform
