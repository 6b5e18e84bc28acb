// Keys as the widgets understand them, from the key symbols of the Linux window systems: X11's
// keysyms and xkbcommon's are the same numbers, so one table serves both back ends. The few
// symbols the widgets answer to are defined here, with no header of either system.
#pragma once

#include <cstdint>
#include <span>

#include "input.h"

namespace platform::widgets {

namespace keysym {
// Latin-1 symbols are their character codes.
constexpr std::uint32_t kSpace = 0x0020;
constexpr std::uint32_t kLowerC = 0x0063, kUpperC = 0x0043;
constexpr std::uint32_t kTab = 0xff09;
// What Shift+Tab gives under the usual keymaps.
constexpr std::uint32_t kIsoLeftTab = 0xfe20;
constexpr std::uint32_t kReturn = 0xff0d;
constexpr std::uint32_t kEscape = 0xff1b;
constexpr std::uint32_t kInsert = 0xff63;
constexpr std::uint32_t kKeypadEnter = 0xff8d;
constexpr std::uint32_t kNone = 0;
}  // namespace keysym

// The key as the widgets know it, from the key's symbol with or without the modifiers applied
// (Shift+Tab may come as ISO_Left_Tab, which counts as Tab with Shift) and the modifiers held.
// A letter is kOther here: a shortcut goes by the key, through ShortcutLetter.
KeyInput KeyOfSymbol(std::uint32_t symbol, bool pressed, bool shift, bool control);

// The symbol of a key on a US keyboard by its Linux input code, for the keys KeyOfSymbol knows:
// what serves while no keymap can be had. kNone for any other key.
std::uint32_t UsSymbolOfCode(std::uint32_t evdev_code);

// The letter key of a shortcut (Ctrl+C), matched by the key rather than by what the layout in
// use writes on it, so that it works under any layout: the key's symbol in the first group where
// it is a Latin letter, or, where no group has one (a Cyrillic layout alone), its place on a US
// keyboard. symbols are the key's first-level symbols, one per group in order; evdev_code is
// its Linux input code. kC or kOther.
Key ShortcutLetter(std::span<const std::uint32_t> symbols, std::uint32_t evdev_code);

}  // namespace platform::widgets
