// The Display of the platform interface on X11, and the back end's entry in the list.
#include <cstdlib>

#include "platform/backends.h"
#include "x11_internal.h"

namespace platform::x11 {

namespace {

// Owns the connection; the component layer destroys every window before the display.
class X11Display final : public platform::Display {
 public:
  X11Display() : connection_(Connection::Open()) {}

  std::unique_ptr<platform::Window> OpenWindow(WindowParams params) override {
    return MakeWindow(*connection_, std::move(params));
  }

  void HandleMessage() override { connection_->HandleNextEvent(); }

  ErrorChoice ShowError(std::string_view title, std::string_view message) override {
    return RunErrorBox(*connection_, None, title, message);
  }

  bool Abandon() override {
    connection_->Abandon();
    return true;
  }

 private:
  std::unique_ptr<Connection> connection_;
};

}  // namespace

// Chosen where DISPLAY names a server.
extern const Backend kBackend{
    "x11",
    [] {
      const char* name = std::getenv("DISPLAY");
      return name != nullptr && *name != '\0';
    },
    []() -> std::unique_ptr<platform::Display> { return std::make_unique<X11Display>(); }};

}  // namespace platform::x11
