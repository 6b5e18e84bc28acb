// A private D-Bus world for one test: a session bus with a configuration of its own, the
// accessibility bus's launcher on it (which starts the accessibility bus and, on demand, the
// registry), and a real AT-SPI client, pyatspi, to look at a program through them. Every
// process runs in a process group of its own and is ended by that id; nothing of the user's
// session is touched.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver.h"

namespace a11y {

using gui::Milliseconds;

class Buses {
 public:
  // The launcher sets the root window's AT_SPI_BUS on display (none when empty), and
  // accessibility (org.a11y.Status IsEnabled) is on from the start when enabled. With
  // fake_launcher, that program owns org.a11y.Bus instead (a hostile one, say). Without
  // launcher, only the session bus comes up until StartLauncher. Throws std::runtime_error when
  // a bus does not come up.
  Buses(const std::string& display, bool enabled = true,
        const std::vector<std::string>& fake_launcher = {}, bool launcher = true);
  ~Buses();
  Buses(const Buses&) = delete;
  Buses& operator=(const Buses&) = delete;

  void StartLauncher();

  // What a program needs to find the session bus: its address and the runtime directory.
  std::vector<std::string> Environment() const;
  const std::string& dir() const { return dir_; }
  // The accessibility bus's address, as the launcher tells it.
  std::string A11yAddress();
  // Sets a property of org.a11y.Status: IsEnabled or ScreenReaderEnabled.
  void SetStatus(const std::string& property, bool value);

  // Ends every bus at once, as a crash would.
  void Kill();
  // Stops every bus process where it is, as a hung one would be, and lets it go on again.
  void Freeze();
  void Thaw();

 private:
  // dbus-send --print-reply on the session bus with arguments (destination, path, method,
  // values); its output, or nothing when it failed.
  std::optional<std::string> Send(const std::vector<std::string>& arguments);
  void Signal(int signal);

  std::string display_;
  std::vector<std::string> fake_launcher_;
  std::string dir_;
  std::string session_address_;
  std::unique_ptr<gui::Process> session_;
  std::unique_ptr<gui::Process> launcher_;
};

// Sets a text property on the root window of display, as a launcher sets AT_SPI_BUS.
void SetRootProperty(const std::string& display, const std::string& name, const std::string& value);

// Runs the AT-SPI client (atspi_client.py) with arguments and waits for it.
struct ClientResult {
  std::optional<int> exit_code;
  std::string out, err;
};
ClientResult RunClient(const std::vector<std::string>& arguments, const std::string& display,
                       const std::vector<std::string>& environment, Milliseconds timeout);

// Runs hostile_client.py, which calls a program on the accessibility bus with plain D-Bus, with
// arguments, and waits for it.
ClientResult RunHostileClient(const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment, Milliseconds timeout);

// The client listening for a program's events in the background, from when it is ready: with
// command, another of the client's listeners ("keys" and what to take).
class EventListener {
 public:
  // Throws std::runtime_error when the client does not get ready.
  EventListener(int pid, const std::string& display, const std::vector<std::string>& environment,
                const std::vector<std::string>& command = {"events"});
  // Waits until a line of events is exactly line; false when it does not come in time.
  bool WaitFor(const std::string& line, Milliseconds timeout = gui::Milliseconds(10000));
  std::string Events() const;

 private:
  gui::Process client_;
};

}  // namespace a11y
