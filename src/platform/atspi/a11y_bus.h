// The bridge's connection to the accessibility bus: the tree of objects it serves there (the
// application, its windows, their labels and buttons), its registration with the registry, and
// the events it sends. What it shows comes from the bridge's list of windows, looked up anew for
// every call, so a window that has gone is simply no longer there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accessible.h"
#include "dbus_connection.h"
#include "tree.h"

namespace platform::atspi {

class A11yBus;

// One object of the tree, as a path on the bus names it.
struct Node {
  using Kind = TreeNode::Kind;
  A11yBus* bus = nullptr;
  Kind kind = Kind::kApplication;
  int window_id = 0;
  std::size_t child = 0;  // the label or button: its index among the window's children
};

class A11yBus {
 public:
  // Starts connecting to address with the tree in place; nothing goes out before the loop runs
  // the bus. Nullptr when the address cannot even be tried.
  static std::unique_ptr<A11yBus> Connect(BridgeState& state, const std::string& address);
  // Leaves the bus at once, without waiting for anything to go out.
  ~A11yBus();
  A11yBus(const A11yBus&) = delete;
  A11yBus& operator=(const A11yBus&) = delete;

  DbusConnection& connection() const { return *connection_; }
  // The connection has ended: the bridge lets go of this bus.
  bool lost() const { return connection_->closed(); }

  // Events, sent once the registry knows the application.
  void WindowAdded(const ShownWindow& window, std::size_t index);
  void WindowRemoved(const ShownWindow& window, std::size_t index);
  void Activation(const ShownWindow& window, bool active);
  void Focus(const ShownWindow& window, const widgets::Button& button, bool focused);
  // Offers a key to the registry's device event controller, which hands it to the screen
  // reader's key listeners; true when one took it. Only with listeners, and waiting at most
  // kKeyWait, running the bus meanwhile; a bus that let one key down is not waited for again
  // until it has answered.
  bool OfferKey(const KeyEvent& key);
  // The window is gone: its objects go with it.
  void Forget(int window_id);

  // For the objects' handlers (objects.cpp).
  BridgeState& state() const { return state_; }
  const std::string& unique_name() const { return connection_->unique_name(); }
  const std::string& desktop_name() const { return desktop_name_; }
  const std::string& desktop_path() const { return desktop_path_; }
  // The number the registry gives the application.
  std::int32_t& application_id() { return application_id_; }
  // The object a path names, or nullptr.
  Node* Resolve(std::string_view path);

 private:
  explicit A11yBus(BridgeState& state) : state_(state) {}
  void Embed();
  void OnEmbedded(const wire::Message& reply);
  // Asks the registry how many key listeners there are, now and whenever one comes or goes.
  void WatchKeyListeners();
  void AskKeyListeners();
  void OnKeyAnswer(const wire::Message& reply);
  // Runs the bus until the key's answer is in or the deadline (CLOCK_MONOTONIC, microseconds)
  // has passed; false when the connection ended.
  bool RunUntilAnswered(std::uint64_t deadline);
  // Tells a screen reader of the window that has the keyboard as if it had just got it: the
  // window and its focus came before the bridge was on the bus, or before it was registered.
  void AnnounceFocus();
  // Sends a signal of the AT-SPI event form (detail, two numbers, a value, properties); the
  // value is a reference to child_path when given, otherwise the text.
  void Emit(const std::string& path, const char* interface, const char* member, const char* detail,
            int detail1, const std::string* child_path, const std::string& text = {});

  BridgeState& state_;
  std::unique_ptr<DbusConnection> connection_;
  bool registered_ = false;  // the registry has embedded the application
  std::string desktop_name_, desktop_path_;
  std::int32_t application_id_ = 0;
  // Whether the registry has key listeners (a screen reader), as last told.
  bool key_listeners_ = false;
  // A key's question is out, and its answer when it has come; after a key was let down
  // (slow_bus_), keys are not waited for until the bus answers that question.
  bool key_asked_ = false, slow_bus_ = false;
  // The registry reads the event's keycode and modifiers as 32 bits rather than 16.
  bool wide_event_ = false;
  std::optional<bool> key_taken_;
  std::map<std::string, std::unique_ptr<Node>> nodes_;  // by path, made when first asked for
  std::vector<BusInterface> tables_;  // the interfaces served, as long as the connection
};

std::vector<BusInterface> ObjectInterfaces();
BusInterface CacheInterface();
// Whether the object a node names has the interface.
bool HasInterface(const Node& node, const char* interface);

}  // namespace platform::atspi
