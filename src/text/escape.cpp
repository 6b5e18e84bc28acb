/*
 * Both public functions build a new string through one byte-wise loop and differ only in the
 * quotes around it.
 */
#include "text/escape.h"

namespace text {
namespace {

void AppendEscaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char ch : s) {
    // Unsigned, since a negative char would index kHex out of range below; byte 0xE9 becomes \xe9.
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += ch;
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
}

}  // namespace

std::string Escaped(std::string_view s) {
  std::string out;
  AppendEscaped(out, s);
  return out;
}

std::string Quoted(std::string_view s) {
  std::string out = "\"";
  AppendEscaped(out, s);
  out += '"';
  return out;
}

}  // namespace text
