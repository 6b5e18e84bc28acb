// What a back end owns to show its windows to assistive technologies: it tells this of its
// windows from the start, and hands it the descriptor loop it runs, which the bridge registers
// its buses with. Once the first frame is out, Start loads the bridge (bridge.h, a module of its
// own) where a bus may be found; until then, and wherever accessibility is off or the module, the
// D-Bus library or a bus cannot be had, it does nothing and says nothing, and costs nothing but a
// list of the windows shown.
#pragma once

#include <memory>
#include <vector>

#include "bridge.h"

namespace platform::atspi {

class Accessibility {
 public:
  // The loop outlives this.
  explicit Accessibility(loop::Registry& loop) : loop_(loop) {}
  // The bridge leaves its buses, then the module is let go.
  ~Accessibility();
  Accessibility(const Accessibility&) = delete;
  Accessibility& operator=(const Accessibility&) = delete;

  // Starts looking for the accessibility bus; later calls do nothing. Call it once the first
  // frame is on the screen: nothing is asked of any bus before.
  void Start(const Bridge::AddressHint& hint);
  bool started() const { return started_; }

  void WindowShown(AccessibleWindow& window);
  void WindowHidden(AccessibleWindow& window);
  void WindowChanged(AccessibleWindow& window) {
    if (bridge_) bridge_->WindowChanged(window);
  }
  // True when a screen reader took the key: the back end then does nothing with it.
  bool OfferKey(const KeyEvent& key) { return bridge_ && bridge_->OfferKey(key); }

 private:
  struct CloseModule {
    void operator()(void* module) const;
  };

  loop::Registry& loop_;
  bool started_ = false;
  std::vector<AccessibleWindow*> shown_;  // for the bridge, once it comes
  std::unique_ptr<void, CloseModule> module_;
  std::unique_ptr<Bridge> bridge_;  // after module_: destroyed first
};

}  // namespace platform::atspi
