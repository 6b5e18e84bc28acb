#include "input.h"

namespace platform::widgets {

namespace {

// X keysyms of the Latin letters are their ASCII codes; evdev's code of the key that is C on a
// US keyboard.
constexpr std::uint32_t kKeysymC = 'c', kKeysymCapitalC = 'C', kEvdevC = 46;

bool LatinLetter(std::uint32_t symbol) {
  return (symbol >= 'a' && symbol <= 'z') || (symbol >= 'A' && symbol <= 'Z');
}

}  // namespace

Key ShortcutLetter(std::span<const std::uint32_t> symbols, std::uint32_t evdev_code) {
  for (const std::uint32_t symbol : symbols) {
    if (LatinLetter(symbol)) {
      return symbol == kKeysymC || symbol == kKeysymCapitalC ? Key::kC : Key::kOther;
    }
  }
  return evdev_code == kEvdevC ? Key::kC : Key::kOther;
}

}  // namespace platform::widgets
