// The bridge: finding the accessibility bus as the toolkits do, following whether accessibility
// is wanted, and running both buses on the back end's descriptor loop.
#include "bridge.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "a11y_bus.h"
#include "bus_address.h"

namespace platform::atspi {

namespace {

constexpr char kStatusService[] = "org.a11y.Bus";
constexpr char kStatusPath[] = "/org/a11y/bus";
constexpr char kStatusInterface[] = "org.a11y.Status";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
// How many messages of one bus are handled before the windows get their turn again.
constexpr int kMessagesPerTurn = 64;

// An sd-bus timeout, in microseconds of CLOCK_MONOTONIC, on the loop's clock (the same one).
loop::Clock::time_point FromBusTime(std::uint64_t microseconds) {
  if (microseconds >= static_cast<std::uint64_t>(INT64_MAX / 1000)) return loop::kNever;
  return loop::Clock::time_point(std::chrono::microseconds(microseconds));
}

}  // namespace

class AtspiBridge final : public Bridge {
 public:
  ~AtspiBridge() override;

  AtspiBridge(ClickButton click, loop::Registry& loop) : click_(click), loop_(loop) {}
  // False when there is nothing to look for: no library, or no bus anywhere.
  bool Start(const AddressHint& hint);

  void WindowShown(AccessibleWindow& window) override;
  void WindowHidden(AccessibleWindow& window) override;
  void WindowChanged(AccessibleWindow& window) override;
  bool OfferKey(const KeyEvent& key) override;

 private:
  // One bus as the loop watches it.
  using Watch = std::unique_ptr<loop::Watch>;

  void OpenSession();
  void CloseSession();
  void AskStatus();
  // Connects, or leaves, the accessibility bus as wanted, outside any callback of the library.
  void Settle();
  void DropA11y();
  // Handles what the bus brought; false when its connection has ended.
  bool Process(sd_bus* bus);
  bool WatchBus(sd_bus* bus, Watch& watch);
  // Right before the loop waits: what each bus waits for, and when it times out.
  void PrepareWait();
  // Handles what the buses brought and settles what it changed; with run_click, then runs one
  // click that a client asked for.
  void Run(bool run_click);
  ShownWindow* Find(const AccessibleWindow& window);

  // The library's callbacks only note what came; Settle acts on it, outside the library.
  static int OnSessionLocal(sd_bus_message* message, void* userdata, sd_bus_error*) noexcept;
  static int OnStatus(sd_bus_message* reply, void* userdata, sd_bus_error*) noexcept;
  static int OnStatusChanged(sd_bus_message* signal, void* userdata, sd_bus_error*) noexcept;
  static int OnOwnerChanged(sd_bus_message* signal, void* userdata, sd_bus_error*) noexcept;
  static int OnAddress(sd_bus_message* reply, void* userdata, sd_bus_error*) noexcept;
  // Reads an a{sv} of the status properties into enabled_; false when it is malformed.
  bool ReadStatus(sd_bus_message* message);

  ClickButton click_;
  loop::Registry& loop_;
  BridgeState state_;
  int next_id_ = 1;
  AddressHint hint_;
  std::unique_ptr<SdBus> library_;
  // Before each wait; and due at once while clicks wait, or while a synchronous call has handled
  // messages whose effects are still to be settled.
  std::unique_ptr<loop::Watch> prepare_, work_;

  // The session bus, where the status of accessibility is kept, when it is asked.
  sd_bus* session_ = nullptr;
  Watch session_watch_;
  std::vector<sd_bus_slot*> session_slots_;
  bool session_lost_ = false;
  // What the status says: accessibility, or a screen reader, is on.
  bool is_enabled_ = false, screen_reader_ = false;
  // Left for Settle by the callbacks: the status is to be asked again (the launcher came up), or
  // cannot be had (no launcher).
  bool ask_status_ = false, no_status_ = false;
  // The accessibility bus is wanted without the status: it was named in the environment
  // (named_), or no session bus was there to ask.
  bool always_ = false;
  bool named_ = false;
  // The address once found, until connected; asking the session bus for it meanwhile.
  std::string address_;
  bool asking_address_ = false;
  // An attempt failed or the bus went away: no other one until the status changes.
  bool given_up_ = false;

  std::unique_ptr<A11yBus> a11y_;
  Watch a11y_watch_;
};

AtspiBridge::~AtspiBridge() {
  DropA11y();
  CloseSession();
}

bool AtspiBridge::Start(const AddressHint& hint) {
  hint_ = hint;
  address_ = std::string(Environment("AT_SPI_BUS_ADDRESS"));
  named_ = !address_.empty();
  const bool session = !named_ && SessionBusLikely();
  if (!named_ && !session) {
    // Nothing to ask whether accessibility is on: a bus the window system names is used as it
    // is, and without one there is nothing to load.
    address_ = hint_ ? hint_() : "";
    if (!OnlyLocalSockets(address_)) return false;
  }
  library_ = SdBus::Open();
  if (!library_) return false;
  prepare_ = loop_.AddHook([this] { PrepareWait(); });
  work_ = loop_.AddTimer(loop::kNever, [this] { Run(true); });
  if (session) {
    OpenSession();
  } else {
    always_ = true;
  }
  Settle();
  return true;
}

void AtspiBridge::OpenSession() {
  SdBus& library = *library_;
  if (library.sd_bus_open_user(&session_) < 0) {
    session_ = nullptr;
  } else {
    sd_bus_slot* slot = nullptr;
    auto keep = [&](int r) {
      if (r >= 0 && slot) session_slots_.push_back(slot);
      slot = nullptr;
      return r >= 0;
    };
    const bool watching =
        keep(library.sd_bus_add_filter(session_, &slot, OnSessionLocal, this)) &&
        keep(library.sd_bus_match_signal_async(session_, &slot, kStatusService, kStatusPath,
                                               kProperties, "PropertiesChanged", OnStatusChanged,
                                               nullptr, this)) &&
        keep(library.sd_bus_add_match_async(session_, &slot,
                                            "type='signal',sender='org.freedesktop.DBus',"
                                            "interface='org.freedesktop.DBus',"
                                            "member='NameOwnerChanged',arg0='org.a11y.Bus'",
                                            OnOwnerChanged, nullptr, this)) &&
        WatchBus(session_, session_watch_);
    if (!watching) CloseSession();
  }
  if (session_) {
    AskStatus();
    return;
  }
  // No session bus after all: what the window system names is all there is.
  address_ = hint_ ? hint_() : "";
  always_ = OnlyLocalSockets(address_);
}

void AtspiBridge::CloseSession() {
  if (!session_) return;
  session_watch_.reset();
  for (sd_bus_slot* slot : session_slots_) library_->sd_bus_slot_unref(slot);
  session_slots_.clear();
  library_->sd_bus_close_unref(session_);
  session_ = nullptr;
}

void AtspiBridge::AskStatus() {
  SdBus& library = *library_;
  sd_bus_message* call = nullptr;
  if (library.sd_bus_message_new_method_call(session_, &call, kStatusService, kStatusPath,
                                             kProperties, "GetAll") < 0) {
    return;
  }
  // Asking must not start the accessibility bus's launcher where it is not running.
  sd_bus_slot* slot = nullptr;
  if (library.sd_bus_message_set_auto_start(call, 0) >= 0 &&
      library.sd_bus_message_append(call, "s", kStatusInterface) >= 0 &&
      library.sd_bus_call_async(session_, &slot, call, OnStatus, this, 0) >= 0) {
    session_slots_.push_back(slot);
  }
  library.sd_bus_message_unref(call);
}

bool AtspiBridge::ReadStatus(sd_bus_message* message) {
  SdBus& library = *library_;
  if (library.sd_bus_message_enter_container(message, 'a', "{sv}") <= 0) return false;
  bool is_enabled = is_enabled_, screen_reader = screen_reader_;
  for (;;) {
    const int entry = library.sd_bus_message_enter_container(message, 'e', "sv");
    if (entry < 0) return false;
    if (entry == 0) break;
    const char* name = nullptr;
    char type = 0;
    const char* contents = nullptr;
    if (library.sd_bus_message_read(message, "s", &name) < 0 ||
        library.sd_bus_message_peek_type(message, &type, &contents) < 0) {
      return false;
    }
    bool* target = std::strcmp(name, "IsEnabled") == 0             ? &is_enabled
                   : std::strcmp(name, "ScreenReaderEnabled") == 0 ? &screen_reader
                                                                   : nullptr;
    if (target && type == 'v' && contents && std::strcmp(contents, "b") == 0) {
      int value = 0;
      if (library.sd_bus_message_read(message, "v", "b", &value) < 0) return false;
      *target = value != 0;
    } else if (library.sd_bus_message_skip(message, "v") < 0) {
      return false;
    }
    if (library.sd_bus_message_exit_container(message) < 0) return false;
  }
  if (library.sd_bus_message_exit_container(message) < 0) return false;
  if ((is_enabled || screen_reader) != (is_enabled_ || screen_reader_)) given_up_ = false;
  is_enabled_ = is_enabled;
  screen_reader_ = screen_reader;
  return true;
}

int AtspiBridge::OnSessionLocal(sd_bus_message* message, void* userdata, sd_bus_error*) noexcept {
  auto* self = static_cast<AtspiBridge*>(userdata);
  if (self->library_->sd_bus_message_is_signal(message, "org.freedesktop.DBus.Local",
                                               "Disconnected") > 0) {
    self->session_lost_ = true;
  }
  return 0;
}

int AtspiBridge::OnStatus(sd_bus_message* reply, void* userdata, sd_bus_error*) noexcept {
  auto* self = static_cast<AtspiBridge*>(userdata);
  if (self->library_->sd_bus_message_is_method_error(reply, nullptr) > 0) {
    self->no_status_ = true;
  } else {
    self->ReadStatus(reply);
  }
  return 0;
}

int AtspiBridge::OnStatusChanged(sd_bus_message* signal, void* userdata, sd_bus_error*) noexcept {
  auto* self = static_cast<AtspiBridge*>(userdata);
  const char* interface = nullptr;
  if (self->library_->sd_bus_message_read(signal, "s", &interface) < 0 ||
      std::strcmp(interface, kStatusInterface) != 0) {
    return 0;
  }
  self->ReadStatus(signal);
  return 0;
}

int AtspiBridge::OnOwnerChanged(sd_bus_message* signal, void* userdata, sd_bus_error*) noexcept {
  auto* self = static_cast<AtspiBridge*>(userdata);
  const char *name = nullptr, *before = nullptr, *after = nullptr;
  if (self->library_->sd_bus_message_read(signal, "sss", &name, &before, &after) < 0) return 0;
  if (after && *after) {
    // The launcher came up: it knows whether accessibility is on.
    self->ask_status_ = true;
  } else {
    self->is_enabled_ = self->screen_reader_ = false;
  }
  return 0;
}

int AtspiBridge::OnAddress(sd_bus_message* reply, void* userdata, sd_bus_error*) noexcept {
  auto* self = static_cast<AtspiBridge*>(userdata);
  self->asking_address_ = false;
  const char* address = nullptr;
  // Copying the address is the one thing here that may fail (out of memory); nothing may be
  // thrown through the library.
  if (self->library_->sd_bus_message_is_method_error(reply, nullptr) > 0 ||
      self->library_->sd_bus_message_read(reply, "s", &address) < 0 || !address || !*address) {
    self->given_up_ = true;
    return 0;
  }
  try {
    self->address_ = address;
  } catch (...) {
    self->given_up_ = true;
  }
  return 0;
}

void AtspiBridge::Settle() {
  if (!library_) return;
  if (a11y_ && a11y_->lost()) {
    DropA11y();
    given_up_ = true;
  }
  if (session_lost_) {
    CloseSession();
    session_lost_ = false;
    is_enabled_ = screen_reader_ = false;
  }
  if (ask_status_ && session_) AskStatus();
  ask_status_ = false;
  if (no_status_ && !always_) {
    // No launcher on the session bus: a bus the window system names may still be there.
    address_ = hint_ ? hint_() : "";
    always_ = OnlyLocalSockets(address_);
  }
  no_status_ = false;
  if (!always_ && !is_enabled_ && !screen_reader_) {
    DropA11y();
    address_.clear();
    return;
  }
  if (a11y_ || given_up_) return;
  if (address_.empty() && hint_) {
    address_ = hint_();
    if (!OnlyLocalSockets(address_)) address_.clear();
  }
  if (address_.empty()) {
    if (!session_ || asking_address_) return;
    sd_bus_slot* slot = nullptr;
    if (library_->sd_bus_call_method_async(session_, &slot, kStatusService, kStatusPath,
                                           kStatusService, "GetAddress", OnAddress, this, "") < 0) {
      given_up_ = true;
      return;
    }
    session_slots_.push_back(slot);
    asking_address_ = true;
    return;
  }
  if (!named_ && !OnlyLocalSockets(address_)) {
    address_.clear();
    given_up_ = true;
    return;
  }
  a11y_ = A11yBus::Connect(*library_, state_, address_);
  address_.clear();
  if (!a11y_ || !WatchBus(a11y_->bus(), a11y_watch_)) {
    DropA11y();
    given_up_ = true;
  }
}

void AtspiBridge::DropA11y() {
  a11y_watch_.reset();
  a11y_.reset();
}

bool AtspiBridge::WatchBus(sd_bus* bus, Watch& watch) {
  const int fd = library_->sd_bus_get_fd(bus);
  if (fd < 0) return false;
  watch = loop_.Add(fd, POLLIN, [this](short) { Run(false); });
  return true;
}

void AtspiBridge::PrepareWait() {
  if (!state_.clicks.empty()) work_->SetDeadline(loop::Clock::time_point());
  auto prepare = [&](sd_bus* bus, Watch& watch) {
    if (!bus || !watch) return;
    const int wanted = library_->sd_bus_get_events(bus);
    watch->SetEvents(static_cast<short>(wanted > 0 ? wanted & (POLLIN | POLLOUT) : 0));
    std::uint64_t due = UINT64_MAX;
    watch->SetDeadline(library_->sd_bus_get_timeout(bus, &due) >= 0 ? FromBusTime(due)
                                                                    : loop::kNever);
  };
  prepare(session_, session_watch_);
  prepare(a11y_ ? a11y_->bus() : nullptr, a11y_watch_);
}

bool AtspiBridge::Process(sd_bus* bus) {
  for (int i = 0; i < kMessagesPerTurn; ++i) {
    const int r = library_->sd_bus_process(bus, nullptr);
    if (r < 0) return false;
    if (r == 0) break;
  }
  return true;
}

void AtspiBridge::Run(bool run_click) {
  if (session_ && !Process(session_)) session_lost_ = true;
  if (a11y_ && !Process(a11y_->bus())) {
    DropA11y();
    given_up_ = true;
  }
  Settle();
  // One click at a time, taken off the queue before it runs: it may run a loop of its own that
  // comes back here.
  while (run_click && !state_.clicks.empty()) {
    const ClickRequest click = state_.clicks.front();
    state_.clicks.pop_front();
    // The window may be gone by now, or a modal box may have come up over it.
    ShownWindow* shown = state_.Find(click.window_id);
    if (!shown || shown->window->InputBlocked()) continue;
    if (click.button >= shown->window->Buttons().buttons().size()) continue;
    click_(*shown->window, click.button);
    return;
  }
}

bool AtspiBridge::OfferKey(const KeyEvent& key) {
  // Called from the window system's callbacks, which nothing may be thrown through: a key that
  // cannot be offered (out of memory) is the program's.
  try {
    if (!a11y_) return false;
    // What came meanwhile is settled at the loop's next turn.
    work_->SetDeadline(loop::Clock::time_point());
    return a11y_->OfferKey(key);
  } catch (...) {
    return false;
  }
}

ShownWindow* AtspiBridge::Find(const AccessibleWindow& window) {
  for (ShownWindow& shown : state_.windows) {
    if (shown.window == &window) return &shown;
  }
  return nullptr;
}

void AtspiBridge::WindowShown(AccessibleWindow& window) {
  if (Find(window)) return;
  ShownWindow shown{&window, next_id_++};
  shown.active = window.Buttons().window_focused();
  shown.focused = shown.active ? FocusedButton(window) : nullptr;
  state_.windows.push_back(shown);
  if (a11y_) a11y_->WindowAdded(state_.windows.back(), state_.windows.size() - 1);
}

void AtspiBridge::WindowHidden(AccessibleWindow& window) {
  ShownWindow* shown = Find(window);
  if (!shown) return;
  const std::size_t index = static_cast<std::size_t>(shown - state_.windows.data());
  if (a11y_) {
    a11y_->WindowRemoved(*shown, index);
    a11y_->Forget(shown->id);
  }
  state_.windows.erase(state_.windows.begin() + static_cast<std::ptrdiff_t>(index));
}

void AtspiBridge::WindowChanged(AccessibleWindow& window) {
  ShownWindow* shown = Find(window);
  if (!shown) return;
  const bool active = window.Buttons().window_focused();
  const widgets::Button* focused = active ? FocusedButton(window) : nullptr;
  // The focus leaves first and arrives last, as a screen reader expects the story told.
  if (a11y_ && shown->focused && shown->focused != focused) {
    a11y_->Focus(*shown, *shown->focused, false);
  }
  if (a11y_ && active != shown->active) a11y_->Activation(*shown, active);
  if (a11y_ && focused && focused != shown->focused) a11y_->Focus(*shown, *focused, true);
  shown->active = active;
  shown->focused = focused;
}

}  // namespace platform::atspi

extern "C" [[gnu::visibility("default")]] platform::atspi::Bridge* carpet_atspi_open(
    const platform::atspi::Bridge::AddressHint& hint, platform::atspi::ClickButton click,
    platform::loop::Registry& loop) {
  try {
    auto bridge = std::make_unique<platform::atspi::AtspiBridge>(click, loop);
    return bridge->Start(hint) ? bridge.release() : nullptr;
  } catch (...) {
    return nullptr;
  }
}
