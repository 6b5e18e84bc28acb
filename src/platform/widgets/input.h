// Keys and pointer positions as the widgets understand them, whatever system they came from.
// Each back end translates its own key symbols into these.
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
