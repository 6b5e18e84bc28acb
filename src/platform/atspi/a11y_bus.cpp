#include "a11y_bus.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <string_view>

#include "protocol.h"

namespace platform::atspi {

namespace {

constexpr char kRegistry[] = "org.a11y.atspi.Registry";
constexpr char kControllerPath[] = "/org/a11y/atspi/registry/deviceeventcontroller";
constexpr char kController[] = "org.a11y.atspi.DeviceEventController";
// The longest a key waits for the screen reader's answer, in microseconds. The answer takes a
// few milliseconds (the registry asks each listener in turn); a key held longer is felt as lag,
// and a bus that is not answering at all lets down only this one key.
constexpr std::uint64_t kKeyWait = 250000;
// How long a key's answer is still taken after that, after which a key is waited for again.
constexpr auto kKeyAnswerLimit = std::chrono::seconds(25);

std::uint64_t Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

bool IsError(const wire::Message& reply, std::string_view name = {}) {
  return reply.type == wire::kError && (name.empty() || reply.error_name == name);
}

}  // namespace

std::unique_ptr<A11yBus> A11yBus::Connect(BridgeState& state, const std::string& address) {
  std::unique_ptr<A11yBus> a11y(new A11yBus(state));
  a11y->connection_ = DbusConnection::Open(address);
  if (!a11y->connection_) return nullptr;
  DbusConnection& connection = *a11y->connection_;
  a11y->tables_ = ObjectInterfaces();
  a11y->tables_.push_back(CacheInterface());
  // Every object of the tree is a node, whose interfaces depend on what it is.
  auto find = [self = a11y.get()](std::string_view path, const BusInterface& interface) -> void* {
    Node* node = self->Resolve(path);
    return node && HasInterface(*node, interface.name) ? node : nullptr;
  };
  for (std::size_t i = 0; i + 1 < a11y->tables_.size(); ++i) {
    connection.Serve(kTreePrefix, true, a11y->tables_[i], find);
  }
  connection.Serve(
      kCachePath, false, a11y->tables_.back(),
      [self = a11y.get()](std::string_view, const BusInterface&) -> void* { return self; });
  // The greeting goes on in the loop; the registry is asked once the bus has let us in.
  connection.OnConnected([self = a11y.get()] { self->Embed(); });
  return a11y;
}

A11yBus::~A11yBus() = default;

void A11yBus::Embed() {
  wire::Writer body;
  body.BeginStruct();
  body.String(unique_name());
  body.String(kRootPath);
  connection_->Call({kRegistry, kRootPath, "org.a11y.atspi.Socket", "Embed"}, "(so)", body.out(),
                    [this](const wire::Message& reply) { OnEmbedded(reply); });
}

void A11yBus::OnEmbedded(const wire::Message& reply) {
  // A registry that refuses, or answers something else, leaves the objects on the bus for
  // whoever looks, without events.
  if (IsError(reply) || reply.signature != "(so)") return;
  wire::Reader body = reply.Body();
  body.Align(8);
  const auto name = body.String();
  const auto path = name ? body.String() : std::nullopt;
  if (!path) return;
  desktop_name_ = *name;
  desktop_path_ = *path;
  registered_ = true;
  WatchKeyListeners();
  AnnounceFocus();
}

void A11yBus::WatchKeyListeners() {
  for (const char* member : {"KeystrokeListenerRegistered", "KeystrokeListenerDeregistered"}) {
    const std::string rule =
        std::string("type='signal',sender='") + kRegistry + "',path='" + kControllerPath +
        "',interface='org.a11y.atspi.DeviceEventListener',member='" + member + "'";
    connection_->AddMatch(
        rule, {kRegistry, kControllerPath, "org.a11y.atspi.DeviceEventListener", member, ""},
        [this](const wire::Message&) { AskKeyListeners(); });
  }
  AskKeyListeners();
}

void A11yBus::AskKeyListeners() {
  connection_->Call({kRegistry, kControllerPath, kController, "GetKeystrokeListeners"}, "", "",
                    [this](const wire::Message& reply) {
                      // Any listener in the array will do; a reply of another shape counts as
                      // none.
                      wire::Reader body = reply.Body();
                      const auto end = reply.type == wire::kMethodReturn &&
                                               reply.signature == "a(souua(iisi)u(bbb))"
                                           ? body.ArrayEnd(8)
                                           : std::nullopt;
                      key_listeners_ = end && body.position() < *end;
                    });
}

void A11yBus::OnKeyAnswer(const wire::Message& reply) {
  key_asked_ = false;
  bool taken = false;
  if (IsError(reply, kInvalidArgs)) {
    // A registry that wants the event in the other of its two forms gets that from now on.
    wide_event_ = !wide_event_;
  } else if (!IsError(reply) && reply.signature == "b") {
    wire::Reader body = reply.Body();
    taken = body.Boolean().value_or(false);
    // The bus answers again.
    slow_bus_ = false;
  }
  key_taken_ = taken;
}

bool A11yBus::OfferKey(const KeyEvent& key) {
  if (!registered_ || !key_listeners_ || lost() || key_asked_) return false;
  const KeyText text = KeyTextOf(key.keysym);
  // The event as the registry has it: pressed 0 or released 1, keysym, keycode, modifiers,
  // time, text or name, whether it is text. The keycode and the modifiers are 16 bits wide
  // where the registry reads them so (at-spi2-core up to 2.46 at least), 32 where it reads them
  // as its interface's description has them.
  wire::Writer event;
  event.BeginStruct();
  event.Uint32(key.pressed ? 0u : 1u);
  event.Int32(static_cast<std::int32_t>(key.keysym));
  if (wide_event_) {
    event.Uint32(key.keycode);
    event.Uint32(key.modifiers);
  } else {
    event.Int16(static_cast<std::int16_t>(key.keycode));
    event.Int16(static_cast<std::int16_t>(key.modifiers & 0xffff));
  }
  event.Int32(static_cast<std::int32_t>(key.time));
  event.String(text.text);
  event.Boolean(text.is_text);
  if (!connection_->Call(
          {kRegistry, kControllerPath, kController, "NotifyListenersSync"},
          wide_event_ ? "(uiuuisb)" : "(uinnisb)", event.out(),
          [this](const wire::Message& reply) { OnKeyAnswer(reply); }, kKeyAnswerLimit)) {
    return false;
  }
  key_asked_ = true;
  key_taken_.reset();
  // A bus that let a key down is told of the keys but not waited for.
  if (slow_bus_) return false;
  if (!RunUntilAnswered(Now() + kKeyWait)) return false;
  if (!key_taken_) {
    slow_bus_ = true;
    return false;
  }
  return *key_taken_;
}

bool A11yBus::RunUntilAnswered(std::uint64_t deadline) {
  DbusConnection& connection = *connection_;
  for (;;) {
    // Everything that came is handled, calls of clients too: a screen reader may ask about the
    // window before it answers.
    connection.Ready();
    if (key_taken_) return true;
    if (connection.closed()) return false;
    const std::uint64_t now = Now();
    if (now >= deadline) return true;
    // A wait of its own, not the loop's: the key is offered from inside the window system's
    // dispatch, which the loop cannot be run from, and the program acts on the key only once the
    // answer is in. It is short (the deadline) and only this bus's messages are handled.
    pollfd watch{connection.fd(), connection.events(), 0};
    poll(&watch, 1, static_cast<int>((deadline - now + 999) / 1000));
  }
}

void A11yBus::AnnounceFocus() {
  for (const ShownWindow& shown : state_.windows) {
    if (!shown.active) continue;
    Activation(shown, true);
    if (shown.focused) Focus(shown, *shown.focused, true);
  }
}

Node* A11yBus::Resolve(std::string_view path) {
  const auto name = ParseObjectPath(path);
  if (!name) return nullptr;
  Node node{this};
  if (name->kind != ObjectName::Kind::kRoot) {
    ShownWindow* shown = state_.Find(name->window_id);
    if (!shown) return nullptr;
    node.window_id = shown->id;
    node.kind = Node::Kind::kWindow;
    if (name->kind == ObjectName::Kind::kChild) {
      const bool label = shown->window->ErrorBoxContent() != nullptr;
      const std::size_t count = (label ? 1 : 0) + shown->window->Buttons().buttons().size();
      if (name->child >= count) return nullptr;
      node.child = name->child;
      node.kind = label && name->child == 0 ? Node::Kind::kLabel : Node::Kind::kButton;
    }
  }
  // Only names that ParseObjectPath takes get here: one entry per object, at most.
  auto& kept = nodes_[std::string(path)];
  if (!kept) kept = std::make_unique<Node>();
  *kept = node;
  return kept.get();
}

void A11yBus::Forget(int window_id) {
  const std::string window = WindowPath(window_id);
  // The underscore keeps other windows out: forgetting window 1 takes "1" and "1_0" but leaves
  // "12" and "12_0".
  std::erase_if(nodes_, [&](const auto& entry) {
    const std::string& path = entry.first;
    return path == window || path.starts_with(window + "_");
  });
}

void A11yBus::Emit(const std::string& path, const char* interface, const char* member,
                   const char* detail, int detail1, const std::string* child_path,
                   const std::string& text) {
  if (!registered_) return;
  // A signal that cannot go out (the bus is going, or full) is dropped: nothing waits for it.
  wire::Writer body;
  body.String(detail);
  body.Int32(detail1);
  body.Int32(0);
  if (child_path) {
    body.Variant("(so)");
    body.BeginStruct();
    body.String(unique_name());
    body.String(*child_path);
  } else {
    body.Variant("s");
    body.String(text);
  }
  const auto properties = body.BeginArray('{');
  body.EndArray(properties);
  connection_->Signal(path, interface, member, "siiva{sv}", body.out());
}

void A11yBus::WindowAdded(const ShownWindow& window, std::size_t index) {
  const std::string child = WindowPath(window.id);
  Emit(kRootPath, "org.a11y.atspi.Event.Object", "ChildrenChanged", "add", static_cast<int>(index),
       &child);
}

void A11yBus::WindowRemoved(const ShownWindow& window, std::size_t index) {
  // Takes just the id and does not touch the window pointer.
  const std::string child = WindowPath(window.id);
  Emit(kRootPath, "org.a11y.atspi.Event.Object", "ChildrenChanged", "remove",
       static_cast<int>(index), &child);
}

void A11yBus::Activation(const ShownWindow& window, bool active) {
  const std::string path = WindowPath(window.id);
  const std::string title = ValidText(window.window->Title());
  // One change sends two signals: a window event carrying the title, then the new value of the
  // "active" state.
  Emit(path, "org.a11y.atspi.Event.Window", active ? "Activate" : "Deactivate", "", 0, nullptr,
       title);
  Emit(path, "org.a11y.atspi.Event.Object", "StateChanged", "active", active ? 1 : 0, nullptr);
}

void A11yBus::Focus(const ShownWindow& window, const widgets::Button& button, bool focused) {
  const auto& buttons = window.window->Buttons().buttons();
  // The button is matched by address; one that is not in the window sends nothing.
  const auto at = std::find(buttons.begin(), buttons.end(), &button);
  if (at == buttons.end()) return;
  const std::size_t first = window.window->ErrorBoxContent() ? 1 : 0;
  // Numbered as Resolve expects: the second button (index 1) is child 2 beside a label and child 1
  // without.
  const std::string path =
      ChildPath(window.id, first + static_cast<std::size_t>(at - buttons.begin()));
  Emit(path, "org.a11y.atspi.Event.Object", "StateChanged", "focused", focused ? 1 : 0, nullptr);
}

}  // namespace platform::atspi
