/*
 * Answers what assistive technology asks about the program's windows, and holds the bridge's list
 * of windows and its queue of clicks. A node leads to its window, and role, name, states and place
 * are worked out from that window at each call, with nothing cached here; a node whose window is
 * gone gets empty or default answers. Children are numbered with the message first and the buttons
 * after it, a numbering that object paths carry and ButtonOf undoes. Paths are written and parsed
 * here in one form, and key symbols are turned into the text or name of the key.
 */
#include "tree.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "platform/widgets/painter.h"
#include "protocol.h"
#include "text/utf8.h"

namespace platform::atspi {

namespace {

// The number at the front of text in its canonical form, taken off it.
std::optional<std::uint32_t> TakeNumber(std::string_view& text) {
  // Refuses "07" but takes "0" and the "0" of "0_1", so that each number has one spelling and an
  // object has one path.
  const bool leading_zero = text.size() > 1 && text[0] == '0' && text[1] >= '0' && text[1] <= '9';
  if (text.empty() || leading_zero) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The upper bound lets ParseObjectPath cast the value to int. A sign is refused too, as
  // from_chars takes none for an unsigned type.
  if (error != std::errc() || end == text.data() || value > INT32_MAX) return std::nullopt;
  // Leaves what follows the number to the caller: "12_3" gives 12 and leaves "_3".
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

}  // namespace

// The result points into the list itself, so look it up again after the list has changed.
ShownWindow* BridgeState::Find(int id) {
  for (ShownWindow& shown : windows) {
    if (shown.id == id) return &shown;
  }
  return nullptr;
}

std::optional<std::size_t> BridgeState::IndexOf(int id) const {
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (windows[i].id == id) return i;
  }
  return std::nullopt;
}

void BridgeState::AskClick(const ClickRequest& click) {
  // A click on the same button of the same window that is still queued stands for this one too, so
  // repeated requests do not pile up.
  const bool waiting = std::any_of(clicks.begin(), clicks.end(), [&](const ClickRequest& queued) {
    return queued.window_id == click.window_id && queued.button == click.button;
  });
  if (!waiting) clicks.push_back(click);
}

std::string ValidText(std::string_view text) {
  // Valid text, the usual case, is copied unchanged; only the rest is rebuilt character by
  // character.
  if (text::IsValidUtf8(text)) return std::string(text);
  std::string valid;
  while (!text.empty()) text::AppendUtf8(valid, text::PopCodePoint(text).value_or(U'\uFFFD'));
  return valid;
}

// The window's children: its message as a label when it has one, then its buttons.
std::size_t FirstButton(const AccessibleWindow& window) {
  // Added to a button's index to get its child number: with a message, button 0 is child 1, and
  // without one it is child 0.
  return window.ErrorBoxContent() ? 1 : 0;
}

const widgets::Button* FocusedButton(AccessibleWindow& window) {
  for (const widgets::Button* button : window.Buttons().buttons()) {
    if (button->focused()) return button;
  }
  return nullptr;
}

const widgets::Button* ButtonOf(const TreeNode& node) {
  AccessibleWindow* window = node.window;
  if (!window || node.kind != TreeNode::Kind::kButton) return nullptr;
  const auto& buttons = window->Buttons().buttons();
  // For child 0 of a window with a message the unsigned subtraction wraps to a huge index, which
  // the check below turns into nullptr. With a message, child 2 is button 1.
  const std::size_t index = node.child - FirstButton(*window);
  return index < buttons.size() ? buttons[index] : nullptr;
}

Role RoleOf(const TreeNode& node) {
  switch (node.kind) {
    case TreeNode::Kind::kApplication:
      return Role::kApplication;
    case TreeNode::Kind::kWindow: {
      // An alert rather than a plain dialog: Orca reads an alert's text out as soon as it comes
      // up, which is what the error box needs to be understood without looking for its label.
      AccessibleWindow* window = node.window;
      // A window that is gone counts as a frame.
      return window && window->ErrorBoxContent() ? Role::kAlert : Role::kFrame;
    }
    case TreeNode::Kind::kLabel:
      return Role::kLabel;
    case TreeNode::Kind::kButton:
      return Role::kPushButton;
  }
  return Role::kApplication;
}

const char* RoleName(Role role) {
  switch (role) {
    case Role::kAlert:
      return "alert";
    case Role::kFrame:
      return "frame";
    case Role::kLabel:
      return "label";
    case Role::kPushButton:
      return "push button";
    case Role::kApplication:
      return "application";
  }
  return "";
}

std::array<std::uint32_t, 2> StatesOf(const TreeNode& node) {
  // The state set is a bit mask in two 32-bit words, the low one first. kVisible, 30, is bit 30 of
  // the first word; a state of 32 or more would go into the second.
  std::array<std::uint32_t, 2> words{};
  auto set = [&](State state) {
    const auto bit = static_cast<std::uint32_t>(state);
    words[bit / 32] |= 1u << (bit % 32);
  };
  AccessibleWindow* window = node.window;
  // Without a window the set stays empty, so not even showing or visible is reported.
  if (!window) return words;
  // Only windows on the screen are in the tree, and nothing in it is ever disabled: without
  // enabled and sensitive, a screen reader says it is greyed out.
  set(State::kShowing);
  set(State::kVisible);
  set(State::kEnabled);
  set(State::kSensitive);
  switch (node.kind) {
    case TreeNode::Kind::kWindow:
      if (window->Buttons().window_focused()) set(State::kActive);
      if (window->Resizable()) set(State::kResizable);
      if (window->ErrorBoxContent()) set(State::kModal);
      break;
    case TreeNode::Kind::kButton:
      set(State::kFocusable);
      // A child number that matches no button is still focusable, but never focused.
      if (const widgets::Button* button = ButtonOf(node); button && button->focused()) {
        set(State::kFocused);
      }
      break;
    default:
      break;
  }
  return words;
}

// Window coordinates are the client area's; on a system that tells no client where its window
// is, screen coordinates put every object at the origin, as GTK does there.
std::optional<Extents> ExtentsOf(const TreeNode& node, std::uint32_t coord_type) {
  AccessibleWindow* window = node.window;
  if (!window) return std::nullopt;
  const WindowGeometry geometry = window->Geometry();
  // The whole client area is the answer for a window; a label or a button found below replaces it
  // with its own scaled rectangle.
  TRect area{0, 0, geometry.width, geometry.height};
  if (node.kind == TreeNode::Kind::kLabel) {
    area = widgets::Scaled(window->ErrorBoxContent()->MessageArea(), geometry.scale);
  } else if (const widgets::Button* button = ButtonOf(node)) {
    area = widgets::Scaled(button->bounds(), geometry.scale);
  }
  // From edges to a position and size: left 10, top 20, right 110, bottom 50 becomes 100 by 30 at
  // (10, 20).
  Extents box{area.Left, area.Top, area.Right - area.Left, area.Bottom - area.Top};
  // Any number may come in here: one that is neither screen nor parent is answered in window
  // coordinates. For a label or button, parent coordinates are the window's as well.
  const auto type = static_cast<CoordType>(coord_type);
  // A window's parent is the application, which has no place of its own.
  const bool screen = type == CoordType::kScreen ||
                      (type == CoordType::kParent && node.kind == TreeNode::Kind::kWindow);
  if (screen) {
    const Point origin = geometry.screen_origin.value_or(Point{-box.x, -box.y});
    box.x += origin.x;
    box.y += origin.y;
  }
  return box;
}

std::string NameOf(const TreeNode& node) {
  AccessibleWindow* window = node.window;
  switch (node.kind) {
    case TreeNode::Kind::kApplication:
      return "";
    case TreeNode::Kind::kWindow:
      return window ? ValidText(window->Title()) : "";
    case TreeNode::Kind::kLabel:
      // The message is the label's name as well as the content of its Text interface.
      return window && window->ErrorBoxContent() ? ValidText(window->ErrorBoxContent()->message())
                                                 : "";
    case TreeNode::Kind::kButton:
      if (const widgets::Button* button = ButtonOf(node)) return ValidText(button->caption());
      return "";
  }
  return "";
}

// Checks only the form of the path; whether the window or child exists is for the caller to find
// out. ".../accessible/12_3" is child 3 of window 12.
std::optional<ObjectName> ParseObjectPath(std::string_view path) {
  const std::string_view prefix(kTreePrefix);
  // The slash is checked apart from the prefix, so a longer word that merely begins like it is
  // refused. For the bare prefix, substr gives an empty string and does not throw.
  if (!path.starts_with(prefix) || path.substr(prefix.size(), 1) != "/") return std::nullopt;
  path.remove_prefix(prefix.size() + 1);
  if (path == "root") return ObjectName{};
  const auto id = TakeNumber(path);
  // Zero is refused as a window's number but accepted as a child's, where it is the first child.
  if (!id || *id == 0) return std::nullopt;
  ObjectName name{ObjectName::Kind::kWindow, static_cast<int>(*id)};
  if (path.empty()) return name;
  if (path.front() != '_') return std::nullopt;
  path.remove_prefix(1);
  const auto child = TakeNumber(path);
  // Anything after the child's number makes the path invalid, as in "12_3x".
  if (!child || !path.empty()) return std::nullopt;
  name.kind = ObjectName::Kind::kChild;
  name.child = *child;
  return name;
}

// The inverse of ParseObjectPath for ids above zero; the two must change together.
std::string WindowPath(int window_id) {
  return std::string(kTreePrefix) + "/" + std::to_string(window_id);
}

std::string ChildPath(int window_id, std::size_t child) {
  return WindowPath(window_id) + "_" + std::to_string(child);
}

KeyText KeyTextOf(std::uint32_t keysym) {
  // Latin-1 keysyms are their code points; others carry one above 0x1000000.
  const char32_t point = (keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)
                             ? keysym
                         : keysym > 0x1000000 && keysym <= 0x110ffff ? keysym - 0x1000000
                                                                     : 0;
  // Control characters and surrogates are not text, and neither is the 0 that stands for no code
  // point; all of these go on to the names below. 0x1000041 gives 0x41 and so "A".
  if (point >= 0x20 && point != 0x7f && !(point >= 0x80 && point < 0xa0) &&
      !(point >= 0xd800 && point < 0xe000)) {
    std::string text;
    text::AppendUtf8(text, point);
    // The flag is true when the string is what the key types, and false when it is the key's name.
    return {text, true};
  }
  // The keys that type nothing, by their X names.
  static constexpr struct {
    std::uint32_t keysym;
    const char* name;
  } kNames[] = {
      {0xff08, "BackSpace"},    {0xff09, "Tab"},         {0xff0d, "Return"},
      {0xff13, "Pause"},        {0xff14, "Scroll_Lock"}, {0xff1b, "Escape"},
      {0xff50, "Home"},         {0xff51, "Left"},        {0xff52, "Up"},
      {0xff53, "Right"},        {0xff54, "Down"},        {0xff55, "Prior"},
      {0xff56, "Next"},         {0xff57, "End"},         {0xff61, "Print"},
      {0xff63, "Insert"},       {0xff67, "Menu"},        {0xff7f, "Num_Lock"},
      {0xff8d, "KP_Enter"},     {0xff95, "KP_Home"},     {0xff96, "KP_Left"},
      {0xff97, "KP_Up"},        {0xff98, "KP_Right"},    {0xff99, "KP_Down"},
      {0xff9a, "KP_Prior"},     {0xff9b, "KP_Next"},     {0xff9c, "KP_End"},
      {0xff9d, "KP_Begin"},     {0xff9e, "KP_Insert"},   {0xff9f, "KP_Delete"},
      {0xffaa, "KP_Multiply"},  {0xffab, "KP_Add"},      {0xffad, "KP_Subtract"},
      {0xffae, "KP_Decimal"},   {0xffaf, "KP_Divide"},   {0xffe1, "Shift_L"},
      {0xffe2, "Shift_R"},      {0xffe3, "Control_L"},   {0xffe4, "Control_R"},
      {0xffe5, "Caps_Lock"},    {0xffe9, "Alt_L"},       {0xffea, "Alt_R"},
      {0xffeb, "Super_L"},      {0xffec, "Super_R"},     {0xffff, "Delete"},
      {0xfe20, "ISO_Left_Tab"},
  };
  for (const auto& entry : kNames) {
    if (entry.keysym == keysym) return {entry.name, false};
  }
  // The function keys are consecutive: 0xffbe is F1, and 0xffc9, 11 further on, is F12.
  if (keysym >= 0xffbe && keysym <= 0xffc9) return {"F" + std::to_string(keysym - 0xffbe + 1)};
  // The same for the keypad's digits: 0xffb5 is "KP_5".
  if (keysym >= 0xffb0 && keysym <= 0xffb9) return {"KP_" + std::to_string(keysym - 0xffb0)};
  // A key that is not known gets an empty string.
  return {};
}

}  // namespace platform::atspi
