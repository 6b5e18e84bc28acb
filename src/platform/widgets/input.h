// Keys and pointer positions as the widgets understand them, whatever system they came from.
// Each back end translates its own key symbols into these.
#pragma once

#include <cstdint>
#include <span>

namespace platform::widgets {

// The keys the widgets answer to; every other key is kOther.
enum class Key { kOther, kSpace, kReturn, kKeypadEnter, kEscape, kTab, kC, kInsert };

struct KeyInput {
  Key key = Key::kOther;
  bool pressed = true;  // false for the release
  bool shift = false;
  bool control = false;
};

// The letter key of a shortcut (Ctrl+C), matched by the key rather than by what the layout in
// use writes on it, so that it works under any layout: the key's symbol in the first group where
// it is a Latin letter, or, where no group has one (a Cyrillic layout alone), its place on a US
// keyboard. symbols are the key's first-level X keysyms, one per group in order; evdev_code is
// its Linux input code. kC or kOther.
Key ShortcutLetter(std::span<const std::uint32_t> symbols, std::uint32_t evdev_code);

}  // namespace platform::widgets
