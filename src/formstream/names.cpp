/*
 * Defines which names are valid and how messages refer to an object or property, for both
 * directions of both forms. The tests compare plain ASCII ranges, so the locale has no effect on
 * them. They build on each other: IsDottedName applies IsIdentifier to each part.
 */
#include "formstream/names.h"

namespace formstream {

bool IsIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsIdentChar(char c) {
  return IsIdentStart(c) || (c >= '0' && c <= '9');
}

bool IsIdentifier(std::string_view s) {
  if (s.empty() || !IsIdentStart(s[0])) return false;
  for (char c : s) {
    if (!IsIdentChar(c)) return false;
  }
  return true;
}

bool IsDottedName(std::string_view s) {
  for (;;) {
    std::size_t dot = s.find('.');
    // Without a dot, substr takes the whole remainder. An empty part fails, so "a..b", ".a" and
    // "a." are all refused.
    if (!IsIdentifier(s.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    s.remove_prefix(dot + 1);
  }
}

bool IsAscii(std::string_view s) {
  for (char c : s) {
    // char may be signed, and then bytes from 0x80 up would compare as negative without the cast.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool IsTextKeyword(std::string_view s) {
  return EqualsNoCase(s, "object") || EqualsNoCase(s, "end");
}

std::string ObjectLabel(const Object& object) {
  return Escaped(object.name.empty() ? object.class_name : object.name);
}

std::string Context(const Object* object, const std::string* property) {
  std::string out;
  if (object != nullptr) {
    out += "object " + ObjectLabel(*object);
    out += property != nullptr ? ", " : ": ";
  }
  if (property != nullptr) out += "property " + Quoted(*property) + ": ";
  return out;
}

}  // namespace formstream
