// What a back end owns to show its windows to assistive technologies: it tells this of its
// windows from the start, and hands it the descriptor loop it runs. Once the first frame is out,
// Start asks the session bus whether accessibility is on (status_watcher.h) and loads the bridge
// (bridge.h, a module of its own) once it is, or at once where the accessibility bus is named;
// both run on that loop. Until then, and wherever accessibility is off or the module or a bus
// cannot be had, it says nothing, and costs a socket and a list of the windows shown.
#pragma once

#include <memory>
#include <vector>

#include "bridge.h"
#include "platform/loader/shared_library.h"
#include "status_watcher.h"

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
  // Loads the module and starts the bridge on the windows shown so far.
  void LoadBridge();
  // Acts on what the watcher has learnt.
  void Settle();
  // Runs the watcher on the loop, and stops it there and ends it.
  void WatchStatus();
  void StopWatching();

  loop::Registry& loop_;
  bool started_ = false;
  Bridge::AddressHint hint_;
  bool hint_asked_ = false;               // once the watcher found no launcher
  std::vector<AccessibleWindow*> shown_;  // for the bridge, once it comes
  std::unique_ptr<StatusWatcher> watcher_;
  std::unique_ptr<loop::Watch> status_watch_, status_hook_;  // after watcher_: destroyed first
  std::unique_ptr<loader::SharedLibrary> module_;
  std::unique_ptr<Bridge> bridge_;  // after module_: destroyed first
};

}  // namespace platform::atspi
