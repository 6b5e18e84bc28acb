// What the bridge shows of the program's windows, apart from the bus: the windows on the screen
// as clients were last told of them, the clicks clients asked for, and the one name on the bus of
// each object of the tree. Nothing here calls D-Bus, so it is tested without a bus.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accessible.h"
#include "protocol.h"

namespace platform::atspi {

// A window on the screen, as clients were last told of it.
struct ShownWindow {
  AccessibleWindow* window = nullptr;
  int id = 0;  // names its objects on the bus
  bool active = false;
  const widgets::Button* focused = nullptr;
};

// A click a client asked for: it runs from the loop, outside the bus's callbacks, since a click
// may show the error box (a loop of its own) or throw.
struct ClickRequest {
  int window_id = 0;
  std::size_t button = 0;
};

// What the bridge keeps whether or not it is on a bus.
struct BridgeState {
  std::vector<ShownWindow> windows;  // in the order they came up
  std::deque<ClickRequest> clicks;

  ShownWindow* Find(int id);
  std::optional<std::size_t> IndexOf(int id) const;
  // Queues a click unless the same button has one waiting already: however often clients ask
  // meanwhile, a button clicks once, and the queue holds at most one click per button.
  void AskClick(const ClickRequest& click);
};

// An object of the tree as the mapping sees it: the application, or a window on the screen, its
// message (the error box's) or one of its buttons, by index among the window's children (the
// message first, then the buttons in tab order).
struct TreeNode {
  enum class Kind { kApplication, kWindow, kLabel, kButton };
  Kind kind = Kind::kApplication;
  AccessibleWindow* window = nullptr;  // null for the application, or once the window is gone
  std::size_t child = 0;
};

// Where an object is, in window system pixels.
struct Extents {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  // In 64 bits: a client's point may be anywhere an int32 reaches, and so may the box.
  bool Contains(std::int32_t px, std::int32_t py) const {
    const std::int64_t dx = std::int64_t{px} - x, dy = std::int64_t{py} - y;
    return dx >= 0 && dy >= 0 && dx < width && dy < height;
  }
};

// The mapping of our widgets to AT-SPI: the index of the window's first button among its
// children, the button a node names, role, states, name (the application's is the program's,
// named by the bridge) and extents in the coordinates asked for (an unknown kind is taken as
// window coordinates; callers refuse it before).
std::size_t FirstButton(const AccessibleWindow& window);
// The button that shows the focus: while the window has the keyboard, the group's focused one.
const widgets::Button* FocusedButton(AccessibleWindow& window);
const widgets::Button* ButtonOf(const TreeNode& node);
Role RoleOf(const TreeNode& node);
const char* RoleName(Role role);
std::array<std::uint32_t, 2> StatesOf(const TreeNode& node);
std::string NameOf(const TreeNode& node);
std::optional<Extents> ExtentsOf(const TreeNode& node, std::uint32_t coord_type);

// An object of the tree as its path names it: the application (the root), a window, or a child
// of a window (its message or a button) by index.
struct ObjectName {
  enum class Kind { kRoot, kWindow, kChild };
  Kind kind = Kind::kRoot;
  int window_id = 0;
  std::size_t child = 0;
};

// The object a path names, when the path is that object's one name: numbers in decimal without
// a leading zero and within int32, windows numbered from 1. Any other spelling is no object, so
// that a client cannot make the bridge keep a second entry for an object.
std::optional<ObjectName> ParseObjectPath(std::string_view path);
std::string WindowPath(int window_id);
std::string ChildPath(int window_id, std::size_t child);

// What a key event tells a screen reader of its key beside the keysym: the text the key types,
// or else the keysym's name ("Tab", "KP_Enter"), as toolkits send it.
struct KeyText {
  std::string text;
  bool is_text = false;  // printable text rather than a name
};
KeyText KeyTextOf(std::uint32_t keysym);

}  // namespace platform::atspi
