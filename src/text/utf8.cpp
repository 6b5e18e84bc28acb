/*
 * Decoding eats a view from the front: the lead byte fixes the length, each later byte adds six
 * bits, and the view moves past the whole sequence only once every check has passed. Validation
 * runs on that same decoder, so the two cannot disagree. The encoder does not check its argument.
 */
#include "text/utf8.h"

namespace text {

std::optional<char32_t> PopCodePoint(std::string_view& text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t extra;
  char32_t cp;
  if (lead < 0x80) {
    text.remove_prefix(1);
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    cp = lead & 0x07;
  } else {
    text.remove_prefix(1);
    return std::nullopt;
  }
  // Keeps byte(k) inside the view; the subtraction cannot wrap, as text is not empty.
  if (text.size() - 1 < extra) {
    text.remove_prefix(1);
    return std::nullopt;
  }
  for (std::size_t k = 1; k <= extra; ++k) {
    const unsigned char next = byte(k);
    if ((next & 0xC0) != 0x80) {
      text.remove_prefix(1);
      return std::nullopt;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  // E0 80 AF, for example, decodes to 0x2F, below 0x800, and is refused as overlong.
  if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    text.remove_prefix(1);
    return std::nullopt;
  }
  text.remove_prefix(extra + 1);
  return cp;
}

bool IsValidUtf8(std::string_view s) {
  while (!s.empty()) {
    if (!PopCodePoint(s)) return false;
  }
  return true;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // U+00E9 becomes C3 A9.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string_view Prefix(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  // A character's bytes after its first are 10xxxxxx, three at most.
  std::size_t end = max_bytes;
  // s[end] is the first byte left out, so a continuation byte there means the cut splits a
  // character. For 61 E2 82 AC and a limit of 3, end goes from 3 to 1, leaving 61.
  for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80;
       ++back) {
    --end;
  }
  if ((static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) end = max_bytes;  // not UTF-8 there
  return s.substr(0, end);
}

}  // namespace text
