// The back ends a program is built with, and the choice among them at run time.
#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "platform/platform.h"

namespace platform {

// What each back end exports: its name (for CARPET_BACKEND), a cheap test of whether its system
// seems to be running, and the connection to it.
struct Backend {
  std::string_view name;
  // Whether the automatic choice should try this back end: its socket or variable is there. Null
  // for a back end that is only ever used when CARPET_BACKEND names it.
  bool (*present)();
  // Throws std::runtime_error naming what could not be opened.
  std::unique_ptr<Display> (*open)();
};

// The Display of a back end whose connection does the work, as the Linux ones have it: the
// connection opened with the display and owned by it, windows and error boxes made on it by the
// back end's MakeWindow and RunErrorBox (found by the connection's namespace), its events
// handled one at a time, and at the end its windows taken off the screen for the system to
// close the rest. The component layer destroys every window before the display.
template <class Connection>
class ConnectionDisplay final : public Display {
 public:
  ConnectionDisplay() : connection_(Connection::Open()) {}

  std::unique_ptr<Window> OpenWindow(WindowParams params) override {
    return MakeWindow(*connection_, std::move(params));
  }

  void HandleMessage() override { connection_->HandleNextEvent(); }

  // A box with no window to own it.
  ErrorChoice ShowError(std::string_view title, std::string_view message) override {
    return RunErrorBox(*connection_, {}, title, message);
  }

  bool Abandon() override {
    connection_->Abandon();
    return true;
  }

 private:
  std::unique_ptr<Connection> connection_;
};

// The back ends linked into this program, in the order the automatic choice tries them. Each
// program has a list of its own (choose/backend_list.cpp, compiled for that list).
std::span<const Backend* const> BuiltInBackends();

// The choice OpenDisplay makes, over any list: the back end named by `forced` when it is not
// empty (an unknown name is an error that lists the known ones), otherwise the first present back
// end that opens; when none is present, each automatic one is tried for its own message.
std::unique_ptr<Display> ChooseDisplay(std::span<const Backend* const> backends,
                                       std::string_view forced);

}  // namespace platform
