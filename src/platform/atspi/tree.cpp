#include "tree.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "protocol.h"
#include "text/utf8.h"

namespace platform::atspi {

namespace {

// The number at the front of text in its canonical form, taken off it.
std::optional<std::uint32_t> TakeNumber(std::string_view& text) {
  const bool leading_zero = text.size() > 1 && text[0] == '0' && text[1] >= '0' && text[1] <= '9';
  if (text.empty() || leading_zero) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() || value > INT32_MAX) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

}  // namespace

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
  const bool waiting = std::any_of(clicks.begin(), clicks.end(), [&](const ClickRequest& queued) {
    return queued.window_id == click.window_id && queued.button == click.button;
  });
  if (!waiting) clicks.push_back(click);
}

std::optional<ObjectName> ParseObjectPath(std::string_view path) {
  const std::string_view prefix(kTreePrefix);
  if (!path.starts_with(prefix) || path.substr(prefix.size(), 1) != "/") return std::nullopt;
  path.remove_prefix(prefix.size() + 1);
  if (path == "root") return ObjectName{};
  const auto id = TakeNumber(path);
  if (!id || *id == 0) return std::nullopt;
  ObjectName name{ObjectName::Kind::kWindow, static_cast<int>(*id)};
  if (path.empty()) return name;
  if (path.front() != '_') return std::nullopt;
  path.remove_prefix(1);
  const auto child = TakeNumber(path);
  if (!child || !path.empty()) return std::nullopt;
  name.kind = ObjectName::Kind::kChild;
  name.child = *child;
  return name;
}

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
  if (point >= 0x20 && point != 0x7f && !(point >= 0x80 && point < 0xa0) &&
      !(point >= 0xd800 && point < 0xe000)) {
    std::string text;
    text::AppendUtf8(text, point);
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
  if (keysym >= 0xffbe && keysym <= 0xffc9) return {"F" + std::to_string(keysym - 0xffbe + 1)};
  if (keysym >= 0xffb0 && keysym <= 0xffb9) return {"KP_" + std::to_string(keysym - 0xffb0)};
  return {};
}

}  // namespace platform::atspi
