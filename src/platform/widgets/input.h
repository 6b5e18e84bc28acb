// Keys and pointer positions as the widgets understand them, whatever system they came from.
// The Linux back ends translate their key symbols into these through keys.h.
#pragma once

namespace platform::widgets {

// The keys the widgets answer to; every other key is kOther.
enum class Key { kOther, kSpace, kReturn, kKeypadEnter, kEscape, kTab, kC, kInsert };

struct KeyInput {
  Key key = Key::kOther;
  bool pressed = true;  // false for the release
  bool shift = false;
  bool control = false;
};

}  // namespace platform::widgets
