/*
 * Maps key symbols and Linux input codes to the few keys the widgets answer to. With a keymap, a
 * symbol goes straight to KeyOfSymbol; without one, UsSymbolOfCode first supplies the symbol.
 * Letters take a separate path through ShortcutLetter, since KeyOfSymbol leaves them as kOther.
 */
#include "keys.h"

namespace platform::widgets {

namespace {

// Linux input codes (linux/input-event-codes.h) of the keys UsSymbolOfCode knows, and of the key
// that is C on a US keyboard.
constexpr std::uint32_t kEvdevTab = 15, kEvdevReturn = 28, kEvdevC = 46, kEvdevSpace = 57,
                        kEvdevEscape = 1, kEvdevKeypadEnter = 96, kEvdevInsert = 110;

// ASCII letters only: an accented letter does not count, so the search in ShortcutLetter goes on
// to the next group.
bool LatinLetter(std::uint32_t symbol) {
  return (symbol >= 'a' && symbol <= 'z') || (symbol >= 'A' && symbol <= 'Z');
}

}  // namespace

KeyInput KeyOfSymbol(std::uint32_t symbol, bool pressed, bool shift, bool control) {
  KeyInput input{Key::kOther, pressed, shift, control};
  switch (symbol) {
    case keysym::kSpace:
      input.key = Key::kSpace;
      break;
    case keysym::kReturn:
      input.key = Key::kReturn;
      break;
    case keysym::kKeypadEnter:
      input.key = Key::kKeypadEnter;
      break;
    case keysym::kEscape:
      input.key = Key::kEscape;
      break;
    case keysym::kIsoLeftTab:
      input.key = Key::kTab;
      // The symbol itself implies Shift, so it is set even if the caller passed false; ButtonGroup
      // needs it to move backwards.
      input.shift = true;
      break;
    case keysym::kTab:
      input.key = Key::kTab;
      break;
    case keysym::kInsert:
      input.key = Key::kInsert;
      break;
    default:
      break;
  }
  return input;
}

std::uint32_t UsSymbolOfCode(std::uint32_t evdev_code) {
  switch (evdev_code) {
    case kEvdevTab:
      return keysym::kTab;
    case kEvdevReturn:
      return keysym::kReturn;
    case kEvdevKeypadEnter:
      return keysym::kKeypadEnter;
    case kEvdevEscape:
      return keysym::kEscape;
    case kEvdevSpace:
      return keysym::kSpace;
    case kEvdevInsert:
      return keysym::kInsert;
    default:
      return keysym::kNone;
  }
}

Key ShortcutLetter(std::span<const std::uint32_t> symbols, std::uint32_t evdev_code) {
  for (const std::uint32_t symbol : symbols) {
    if (LatinLetter(symbol)) {
      // The first Latin letter decides, even against the key's place: a key giving 'j' at code 46
      // is kOther.
      return symbol == keysym::kLowerC || symbol == keysym::kUpperC ? Key::kC : Key::kOther;
    }
  }
  return evdev_code == kEvdevC ? Key::kC : Key::kOther;
}

}  // namespace platform::widgets
