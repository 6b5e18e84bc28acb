// The bridge proper: the program's windows on the accessibility bus (AT-SPI over D-Bus), where
// screen readers find them. It lives in a module of its own, carpet-atspi.so, which the program
// loads only once accessibility may be wanted (see accessibility.h), and runs in the back end's
// descriptor loop, which it registers its buses with; a button's click that a client asked for
// runs from there too, and may throw as a click does. Every bus message goes out and comes in on
// that loop, never waited for.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "accessible.h"
#include "platform/loop/registry.h"

namespace platform::atspi {

class Bridge {
 public:
  // Where the window system says the accessibility bus is (X11: the root window's AT_SPI_BUS
  // property); empty when it says nothing. Asked only when the bus is looked for.
  using AddressHint = std::function<std::string()>;

  // Leaves the buses without waiting for them.
  virtual ~Bridge() = default;

  // A window came up on the screen or is about to go (before it is destroyed).
  virtual void WindowShown(AccessibleWindow& window) = 0;
  virtual void WindowHidden(AccessibleWindow& window) = 0;
  // The window got or lost the keyboard, or the focus moved among its buttons.
  virtual void WindowChanged(AccessibleWindow& window) = 0;

  // Offers a key to the screen reader's key listeners before the program acts on it; true when
  // one took it, and the program must then leave it alone. It waits for the answer only as long
  // as a toolkit would, and not at all without a listener.
  virtual bool OfferKey(const KeyEvent& key) = 0;
};

// How the bridge has a button clicked that a client asked for: a function of the program, so
// that the module reads the widgets as data and compiles none of their code.
using ClickButton = void (*)(AccessibleWindow& window, std::size_t button);

// The module's one entry point, carpet_atspi_open: a bridge that has started looking for the
// bus, registered with loop, or nullptr when there is nothing to look for (no bus). The caller owns
// the bridge and deletes it before it closes the module and before the loop goes.
using OpenBridge = Bridge* (*)(const Bridge::AddressHint& hint, ClickButton click,
                               loop::Registry& loop);
inline constexpr char kOpenBridge[] = "carpet_atspi_open";

}  // namespace platform::atspi
