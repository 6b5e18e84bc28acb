#include "a11y_bus.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstring>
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
// How long the library keeps waiting for a late answer, after which a key is waited for again.
constexpr std::uint64_t kKeyAnswerLimit = 25000000;

std::uint64_t Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// Finds the object of every path under the tree's prefix, for the interface asked about.
int FindObject(sd_bus*, const char* path, const char* interface, void* userdata, void** found,
               sd_bus_error*) noexcept {
  try {
    Node* node = static_cast<A11yBus*>(userdata)->Resolve(path);
    if (!node || !HasInterface(*node, interface)) return 0;
    *found = node;
    return 1;
  } catch (...) {
    return -ENOMEM;
  }
}

}  // namespace

std::unique_ptr<A11yBus> A11yBus::Connect(SdBus& library, BridgeState& state,
                                          const std::string& address) {
  std::unique_ptr<A11yBus> a11y(new A11yBus(library, state));
  if (library.sd_bus_new(&a11y->bus_) < 0) return nullptr;
  sd_bus* bus = a11y->bus_;
  sd_bus_slot* slot = nullptr;
  auto keep = [&](int r) {
    if (r >= 0 && slot) a11y->slots_.push_back(slot);
    slot = nullptr;
    return r >= 0;
  };
  if (library.sd_bus_set_address(bus, address.c_str()) < 0 ||
      library.sd_bus_set_bus_client(bus, 1) < 0 ||
      library.sd_bus_set_connected_signal(bus, 1) < 0 ||
      !keep(library.sd_bus_add_filter(bus, &slot, OnLocalSignal, a11y.get()))) {
    return nullptr;
  }
  a11y->tables_ = ObjectInterfaces(library);
  for (const InterfaceTable& table : a11y->tables_) {
    if (!keep(library.sd_bus_add_fallback_vtable(bus, &slot, kTreePrefix, table.name,
                                                 table.vtable.data(), FindObject, a11y.get()))) {
      return nullptr;
    }
  }
  a11y->tables_.push_back(CacheInterface(library));
  const InterfaceTable& cache = a11y->tables_.back();
  if (!keep(library.sd_bus_add_object_vtable(bus, &slot, kCachePath, cache.name,
                                             cache.vtable.data(), a11y.get()))) {
    return nullptr;
  }
  // Connecting and the greeting go on in the loop; the filter hears when they are done.
  if (library.sd_bus_start(bus) < 0) return nullptr;
  return a11y;
}

A11yBus::~A11yBus() {
  for (sd_bus_slot* slot : slots_) library_.sd_bus_slot_unref(slot);
  if (bus_) library_.sd_bus_close_unref(bus_);
}

int A11yBus::OnLocalSignal(sd_bus_message* message, void* userdata, sd_bus_error*) noexcept {
  auto* self = static_cast<A11yBus*>(userdata);
  SdBus& library = self->library_;
  if (library.sd_bus_message_is_signal(message, "org.freedesktop.DBus.Local", "Disconnected") > 0) {
    self->lost_ = true;
  } else if (library.sd_bus_message_is_signal(message, "org.freedesktop.DBus.Local", "Connected") >
             0) {
    self->Embed();
  }
  return 0;  // other handlers may look at it too
}

void A11yBus::Embed() {
  const char* name = nullptr;
  if (library_.sd_bus_get_unique_name(bus_, &name) < 0 || !name) return;
  unique_name_ = name;
  sd_bus_message* call = nullptr;
  if (library_.sd_bus_message_new_method_call(bus_, &call, "org.a11y.atspi.Registry", kRootPath,
                                              "org.a11y.atspi.Socket", "Embed") < 0) {
    return;
  }
  if (library_.sd_bus_message_append(call, "(so)", name, kRootPath) >= 0) {
    sd_bus_slot* slot = nullptr;
    if (library_.sd_bus_call_async(bus_, &slot, call, OnEmbedded, this, 0) >= 0) {
      slots_.push_back(slot);
    }
  }
  library_.sd_bus_message_unref(call);
}

int A11yBus::OnEmbedded(sd_bus_message* reply, void* userdata, sd_bus_error*) noexcept {
  auto* self = static_cast<A11yBus*>(userdata);
  const char* name = nullptr;
  const char* path = nullptr;
  // A registry that refuses, or answers something else, leaves the objects on the bus for
  // whoever looks, without events.
  if (self->library_.sd_bus_message_is_method_error(reply, nullptr) > 0 ||
      self->library_.sd_bus_message_read(reply, "(so)", &name, &path) < 0) {
    return 0;
  }
  try {
    self->desktop_name_ = name;
    self->desktop_path_ = path;
    self->registered_ = true;
    self->WatchKeyListeners();
    self->AnnounceFocus();
  } catch (...) {
  }
  return 0;
}

void A11yBus::WatchKeyListeners() {
  sd_bus_slot* slot = nullptr;
  for (const char* member : {"KeystrokeListenerRegistered", "KeystrokeListenerDeregistered"}) {
    if (library_.sd_bus_match_signal_async(bus_, &slot, kRegistry, kControllerPath,
                                           "org.a11y.atspi.DeviceEventListener", member,
                                           OnKeyListenersChanged, nullptr, this) >= 0) {
      slots_.push_back(slot);
    }
  }
  AskKeyListeners();
}

// The questions asked again and again (of listeners, of keys) hold no slot of their own: the
// bus keeps each until its answer has come, and drops it with the bus.
void A11yBus::AskKeyListeners() {
  library_.sd_bus_call_method_async(bus_, nullptr, kRegistry, kControllerPath, kController,
                                    "GetKeystrokeListeners", OnKeyListeners, this, "");
}

int A11yBus::OnKeyListenersChanged(sd_bus_message*, void* userdata, sd_bus_error*) noexcept {
  try {
    static_cast<A11yBus*>(userdata)->AskKeyListeners();
  } catch (...) {
  }
  return 0;
}

int A11yBus::OnKeyListeners(sd_bus_message* reply, void* userdata, sd_bus_error*) noexcept {
  auto* self = static_cast<A11yBus*>(userdata);
  SdBus& library = self->library_;
  // Any listener in the array will do; a reply of another shape counts as none.
  self->key_listeners_ =
      library.sd_bus_message_is_method_error(reply, nullptr) <= 0 &&
      library.sd_bus_message_enter_container(reply, 'a', "(souua(iisi)u(bbb))") > 0 &&
      library.sd_bus_message_enter_container(reply, 'r', "souua(iisi)u(bbb)") > 0;
  return 0;
}

int A11yBus::OnKeyAnswer(sd_bus_message* reply, void* userdata, sd_bus_error*) noexcept {
  auto* self = static_cast<A11yBus*>(userdata);
  SdBus& library = self->library_;
  self->key_asked_ = false;
  int taken = 0;
  if (library.sd_bus_message_is_method_error(reply, "org.freedesktop.DBus.Error.InvalidArgs") > 0) {
    // A registry that wants the event in the other of its two forms gets that from now on.
    self->wide_event_ = !self->wide_event_;
  } else if (library.sd_bus_message_is_method_error(reply, nullptr) > 0 ||
             library.sd_bus_message_read(reply, "b", &taken) < 0) {
    taken = 0;
  } else {
    // The bus answers again.
    self->slow_bus_ = false;
  }
  self->key_taken_ = taken != 0;
  return 0;
}

bool A11yBus::OfferKey(const KeyEvent& key) {
  if (!registered_ || !key_listeners_ || lost_ || key_asked_) return false;
  const KeyText text = KeyTextOf(key.keysym);
  sd_bus_message* call = nullptr;
  if (library_.sd_bus_message_new_method_call(bus_, &call, kRegistry, kControllerPath, kController,
                                              "NotifyListenersSync") < 0) {
    return false;
  }
  // The event as the registry has it: pressed 0 or released 1, keysym, keycode, modifiers,
  // time, text or name, whether it is text. The keycode and the modifiers are 16 bits wide
  // where the registry reads them so (at-spi2-core up to 2.46 at least), 32 where it reads them
  // as its interface's description has them.
  const auto type = key.pressed ? 0u : 1u;
  const auto keysym = static_cast<std::int32_t>(key.keysym);
  const auto time = static_cast<std::int32_t>(key.time);
  const int appended =
      wide_event_ ? library_.sd_bus_message_append(call, "(uiuuisb)", type, keysym, key.keycode,
                                                   key.modifiers, time, text.text.c_str(),
                                                   text.is_text ? 1 : 0)
                  : library_.sd_bus_message_append(
                        call, "(uinnisb)", type, keysym, static_cast<std::int16_t>(key.keycode),
                        static_cast<std::int16_t>(key.modifiers & 0xffff), time, text.text.c_str(),
                        text.is_text ? 1 : 0);
  const bool sent = appended >= 0 && library_.sd_bus_call_async(bus_, nullptr, call, OnKeyAnswer,
                                                                this, kKeyAnswerLimit) >= 0;
  library_.sd_bus_message_unref(call);
  if (!sent) return false;
  key_asked_ = true;
  key_taken_.reset();
  // A bus that let a key down is told of the keys but not waited for.
  if (slow_bus_) return false;
  if (!RunUntilAnswered(Now() + kKeyWait)) {
    lost_ = true;
    return false;
  }
  if (!key_taken_) {
    slow_bus_ = true;
    return false;
  }
  return *key_taken_;
}

bool A11yBus::RunUntilAnswered(std::uint64_t deadline) {
  const int fd = library_.sd_bus_get_fd(bus_);
  for (;;) {
    // Everything that came is handled, calls of clients too: a screen reader may ask about the
    // window before it answers.
    int r = 0;
    while ((r = library_.sd_bus_process(bus_, nullptr)) > 0) {
      if (key_taken_) return true;
    }
    if (r < 0) return false;
    if (key_taken_) return true;
    const std::uint64_t now = Now();
    if (now >= deadline || fd < 0) return true;
    // A wait of its own, not the loop's: the key is offered from inside the window system's
    // dispatch, which the loop cannot be run from, and the program acts on the key only once the
    // answer is in. It is short (the deadline) and only this bus's messages are handled.
    const int events = library_.sd_bus_get_events(bus_);
    pollfd watch{fd, static_cast<short>(events > 0 ? events : POLLIN), 0};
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

Node* A11yBus::Resolve(const char* path) {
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
  if (child_path) {
    library_.sd_bus_emit_signal(bus_, path.c_str(), interface, member, "siiva{sv}", detail, detail1,
                                0, "(so)", unique_name_.c_str(), child_path->c_str(), 0u);
  } else {
    library_.sd_bus_emit_signal(bus_, path.c_str(), interface, member, "siiva{sv}", detail, detail1,
                                0, "s", text.c_str(), 0u);
  }
}

void A11yBus::WindowAdded(const ShownWindow& window, std::size_t index) {
  const std::string child = WindowPath(window.id);
  Emit(kRootPath, "org.a11y.atspi.Event.Object", "ChildrenChanged", "add", static_cast<int>(index),
       &child);
}

void A11yBus::WindowRemoved(const ShownWindow& window, std::size_t index) {
  const std::string child = WindowPath(window.id);
  Emit(kRootPath, "org.a11y.atspi.Event.Object", "ChildrenChanged", "remove",
       static_cast<int>(index), &child);
}

void A11yBus::Activation(const ShownWindow& window, bool active) {
  const std::string path = WindowPath(window.id);
  const std::string title = ValidText(window.window->Title());
  Emit(path, "org.a11y.atspi.Event.Window", active ? "Activate" : "Deactivate", "", 0, nullptr,
       title);
  Emit(path, "org.a11y.atspi.Event.Object", "StateChanged", "active", active ? 1 : 0, nullptr);
}

void A11yBus::Focus(const ShownWindow& window, const widgets::Button& button, bool focused) {
  const auto& buttons = window.window->Buttons().buttons();
  const auto at = std::find(buttons.begin(), buttons.end(), &button);
  if (at == buttons.end()) return;
  const std::size_t first = window.window->ErrorBoxContent() ? 1 : 0;
  const std::string path =
      ChildPath(window.id, first + static_cast<std::size_t>(at - buttons.begin()));
  Emit(path, "org.a11y.atspi.Event.Object", "StateChanged", "focused", focused ? 1 : 0, nullptr);
}

}  // namespace platform::atspi
