// The bridge: finding the accessibility bus as the toolkits do, following whether accessibility
// is wanted, and running both buses on the back end's descriptor loop.
#include "bridge.h"

#include <poll.h>

#include <string_view>

#include "a11y_bus.h"
#include "bus_address.h"

namespace platform::atspi {

namespace {

constexpr char kStatusService[] = "org.a11y.Bus";
constexpr char kStatusPath[] = "/org/a11y/bus";
constexpr char kStatusInterface[] = "org.a11y.Status";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
constexpr char kBus[] = "org.freedesktop.DBus";

}  // namespace

class AtspiBridge final : public Bridge {
 public:
  ~AtspiBridge() override;

  AtspiBridge(ClickButton click, loop::Registry& loop) : click_(click), loop_(loop) {}
  // False when there is nothing to look for: no bus anywhere.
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
  // Connects, or leaves, the accessibility bus as wanted, outside any handler of a connection.
  void Settle();
  void DropA11y();
  // Handles what the bus brought; false when its connection has ended.
  bool Process(DbusConnection& bus);
  void WatchBus(DbusConnection& bus, Watch& watch);
  // Right before the loop waits: what each bus waits for, and when it times out.
  void PrepareWait();
  // Handles what the buses brought and settles what it changed; with run_click, then runs one
  // click that a client asked for.
  void Run(bool run_click);
  ShownWindow* Find(const AccessibleWindow& window);

  // The handlers only note what came; Settle acts on it, outside the connection's dispatch.
  void OnStatus(const wire::Message& reply);
  void OnStatusChanged(const wire::Message& signal);
  void OnOwnerChanged(const wire::Message& signal);
  void OnAddress(const wire::Message& reply);
  // Reads an a{sv} of the status properties; false when it is malformed.
  bool ReadStatus(wire::Reader& body);

  ClickButton click_;
  loop::Registry& loop_;
  BridgeState state_;
  int next_id_ = 1;
  AddressHint hint_;
  // Before each wait; and due at once while clicks wait, or while a synchronous call has handled
  // messages whose effects are still to be settled.
  std::unique_ptr<loop::Watch> prepare_, work_;

  // The session bus, where the status of accessibility is kept, when it is asked.
  std::unique_ptr<DbusConnection> session_;
  Watch session_watch_;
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
  session_ = DbusConnection::Open(Environment("DBUS_SESSION_BUS_ADDRESS"));
  if (session_) {
    session_->AddMatch(
        "type='signal',sender='org.a11y.Bus',path='/org/a11y/bus',"
        "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'",
        {kStatusService, kStatusPath, kProperties, "PropertiesChanged", ""},
        [this](const wire::Message& signal) { OnStatusChanged(signal); });
    session_->AddMatch(
        "type='signal',sender='org.freedesktop.DBus',"
        "interface='org.freedesktop.DBus',"
        "member='NameOwnerChanged',arg0='org.a11y.Bus'",
        {kBus, "", kBus, "NameOwnerChanged", kStatusService},
        [this](const wire::Message& signal) { OnOwnerChanged(signal); });
    WatchBus(*session_, session_watch_);
    AskStatus();
    return;
  }
  // No session bus after all: what the window system names is all there is.
  address_ = hint_ ? hint_() : "";
  always_ = OnlyLocalSockets(address_);
}

void AtspiBridge::CloseSession() {
  session_watch_.reset();
  session_.reset();
}

void AtspiBridge::AskStatus() {
  wire::Writer body;
  body.String(kStatusInterface);
  // Asking must not start the accessibility bus's launcher where it is not running.
  session_->Call(
      {kStatusService, kStatusPath, kProperties, "GetAll"}, "s", body.out(),
      [this](const wire::Message& reply) { OnStatus(reply); }, DbusConnection::kDefaultLimit,
      wire::kNoAutoStart);
}

bool AtspiBridge::ReadStatus(wire::Reader& body) {
  const auto status = wire::ReadStatus(body);
  if (!status) return false;
  const bool is_enabled = status->is_enabled.value_or(is_enabled_);
  const bool screen_reader = status->screen_reader.value_or(screen_reader_);
  if ((is_enabled || screen_reader) != (is_enabled_ || screen_reader_)) given_up_ = false;
  is_enabled_ = is_enabled;
  screen_reader_ = screen_reader;
  return true;
}

void AtspiBridge::OnStatus(const wire::Message& reply) {
  if (reply.type == wire::kError) {
    no_status_ = true;
  } else if (reply.signature == "a{sv}") {
    wire::Reader body = reply.Body();
    ReadStatus(body);
  }
}

void AtspiBridge::OnStatusChanged(const wire::Message& signal) {
  wire::Reader body = signal.Body();
  if (signal.signature != "sa{sv}as" ||
      body.String() != std::optional<std::string_view>(kStatusInterface)) {
    return;
  }
  ReadStatus(body);
}

void AtspiBridge::OnOwnerChanged(const wire::Message& signal) {
  wire::Reader body = signal.Body();
  const auto name = signal.signature == "sss" ? body.String() : std::nullopt;
  const auto before = name ? body.String() : std::nullopt;
  const auto after = before ? body.String() : std::nullopt;
  if (!after) return;
  if (!after->empty()) {
    // The launcher came up: it knows whether accessibility is on.
    ask_status_ = true;
  } else {
    is_enabled_ = screen_reader_ = false;
  }
}

void AtspiBridge::OnAddress(const wire::Message& reply) {
  asking_address_ = false;
  wire::Reader body = reply.Body();
  const auto address =
      reply.type == wire::kMethodReturn && reply.signature == "s" ? body.String() : std::nullopt;
  if (!address || address->empty()) {
    given_up_ = true;
    return;
  }
  address_ = *address;
}

void AtspiBridge::Settle() {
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
    if (!session_->Call({kStatusService, kStatusPath, kStatusService, "GetAddress"}, "", "",
                        [this](const wire::Message& reply) { OnAddress(reply); })) {
      given_up_ = true;
      return;
    }
    asking_address_ = true;
    return;
  }
  if (!named_ && !OnlyLocalSockets(address_)) {
    address_.clear();
    given_up_ = true;
    return;
  }
  a11y_ = A11yBus::Connect(state_, address_);
  address_.clear();
  if (!a11y_) {
    given_up_ = true;
    return;
  }
  WatchBus(a11y_->connection(), a11y_watch_);
}

void AtspiBridge::DropA11y() {
  a11y_watch_.reset();
  a11y_.reset();
}

void AtspiBridge::WatchBus(DbusConnection& bus, Watch& watch) {
  watch = loop_.Add(bus.fd(), POLLIN, [this](short) { Run(false); });
}

void AtspiBridge::PrepareWait() {
  if (!state_.clicks.empty()) work_->SetDeadline(loop::Clock::time_point());
  auto prepare = [](DbusConnection* bus, Watch& watch) {
    if (!bus || !watch) return;
    watch->SetEvents(bus->events());
    watch->SetDeadline(bus->deadline());
  };
  prepare(session_.get(), session_watch_);
  prepare(a11y_ ? &a11y_->connection() : nullptr, a11y_watch_);
}

bool AtspiBridge::Process(DbusConnection& bus) {
  bus.Ready();
  return !bus.closed();
}

void AtspiBridge::Run(bool run_click) {
  if (session_ && !Process(*session_)) session_lost_ = true;
  if (a11y_ && !Process(a11y_->connection())) {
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
