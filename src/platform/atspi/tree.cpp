#include "tree.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "protocol.h"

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

}  // namespace platform::atspi
