/*
 * Runs a throwaway D-Bus session bus in a temporary directory, with a launcher that owns
 * org.a11y.Bus on it, and the Python clients that look at programs through them. The Buses
 * constructor writes the configuration and settings, starts the daemon and takes the bus address
 * from its output; Environment() passes that address to later processes, so it is of no use before
 * then. Method calls go through Send(), one dbus-send process per call, and Freeze, Thaw and Kill
 * go through Signal(). The clients share no state with Buses: callers hand them its environment.
 */
#include "bus_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace a11y {

namespace {

using namespace std::chrono_literals;

// Nothing is started on demand: the test starts each service itself.
constexpr char kSessionConfig[] = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=@DIR@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Gives nothing until the newline has come, so an address that is only half printed is not taken
// for a whole one.
std::string FirstLine(const std::string& text) {
  const auto end = text.find('\n');
  return end == std::string::npos ? "" : text.substr(0, end);
}

}  // namespace

Buses::Buses(const std::string& display, bool enabled,
             const std::vector<std::string>& fake_launcher, bool launcher)
    : display_(display), fake_launcher_(fake_launcher) {
  // mkdtemp overwrites the X's in place, so pattern holds the real name afterwards.
  std::string pattern = "/tmp/a11y-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
  dir_ = pattern;
  mkdir((dir_ + "/run").c_str(), 0700);
  std::string config = kSessionConfig;
  config.replace(config.find("@DIR@"), 5, dir_);
  // The unnamed stream is closed at the end of the statement, so the file is complete before the
  // daemon reads it.
  std::ofstream(dir_ + "/session.conf") << config;
  // The launcher reads and keeps IsEnabled in GSettings: in a key file here, never in the user's
  // settings.
  std::filesystem::create_directories(dir_ + "/config/glib-2.0/settings");
  std::ofstream(dir_ + "/config/glib-2.0/settings/keyfile")
      << "[org/gnome/desktop/interface]\ntoolkit-accessibility=" << (enabled ? "true" : "false")
      << "\n";

  // --nofork keeps the daemon as the process started here, so its pid stays the one to signal;
  // descriptor 1 puts the address in Stdout().
  session_ = std::make_unique<gui::Process>(
      std::vector<std::string>{"dbus-daemon", "--config-file=" + dir_ + "/session.conf", "--nofork",
                               "--print-address=1"},
      "");
  if (!gui::WaitUntil([&] { return !FirstLine(session_->Stdout()).empty(); }, 10s)) {
    throw std::runtime_error("the session bus did not start: " + session_->Stderr());
  }
  // Must be set before StartLauncher, whose environment and readiness check both use it.
  session_address_ = FirstLine(session_->Stdout());
  if (launcher) StartLauncher();
}

void Buses::StartLauncher() {
  std::vector<std::string> environment = Environment();
  environment.insert(environment.end(),
                     {"GSETTINGS_BACKEND=keyfile", "XDG_CONFIG_HOME=" + dir_ + "/config"});
  std::vector<std::string> launcher = {"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"};
  if (!fake_launcher_.empty()) launcher = fake_launcher_;
  launcher_ = std::make_unique<gui::Process>(launcher, display_, environment);
  // The bus daemon itself is asked, so there is an answer even while nobody owns the name yet.
  const std::vector<std::string> owned = {"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus.NameHasOwner",
                                          "string:org.a11y.Bus"};
  if (!gui::WaitUntil(
          [&] { return Send(owned).value_or("").find("boolean true") != std::string::npos; },
          10s)) {
    throw std::runtime_error("the accessibility bus did not start: " + launcher_->Stderr());
  }
}

// The processes go before the directory they use, and the error code keeps a failed removal from
// throwing out of the destructor.
Buses::~Buses() {
  Kill();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::vector<std::string> Buses::Environment() const {
  return {"DBUS_SESSION_BUS_ADDRESS=" + session_address_, "XDG_RUNTIME_DIR=" + dir_ + "/run"};
}

std::optional<std::string> Buses::Send(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"dbus-send", "--session", "--print-reply"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  gui::Process send(argv, "", Environment());
  // Comparing with an optional 0 turns down both a missing exit code and a nonzero one.
  if (send.Wait(10s) != std::optional<int>(0)) return std::nullopt;
  return send.Stdout();
}

std::string Buses::A11yAddress() {
  const auto reply = Send({"--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"});
  if (!reply) return "";
  // dbus-send prints strings in quotes: string "unix:x" gives unix:x. A lone quote makes end equal
  // start and gives an empty address.
  const auto start = reply->find('"'), end = reply->rfind('"');
  return start == std::string::npos || end <= start ? ""
                                                    : reply->substr(start + 1, end - start - 1);
}

void Buses::SetStatus(const std::string& property, bool value) {
  if (!Send({"--dest=org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
             "string:org.a11y.Status", "string:" + property,
             value ? "variant:boolean:true" : "variant:boolean:false"})) {
    throw std::runtime_error("cannot set " + property);
  }
}

// A negative pid signals the whole process group, so children that stayed in it are reached too.
// launcher_ is null until StartLauncher has run.
void Buses::Signal(int signal) {
  for (gui::Process* process : {launcher_.get(), session_.get()}) {
    if (process && process->Running()) kill(-process->Pid(), signal);
  }
}

void Buses::Kill() {
  Signal(SIGCONT);
  Signal(SIGKILL);
  for (gui::Process* process : {launcher_.get(), session_.get()}) {
    if (process) process->Wait(5s);
  }
}

// The sockets stay open, so clients see a bus that does not answer rather than a closed
// connection.
void Buses::Freeze() {
  Signal(SIGSTOP);
}

void Buses::Thaw() {
  Signal(SIGCONT);
}

void SetRootProperty(const std::string& display, const std::string& name,
                     const std::string& value) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) throw std::runtime_error("cannot open display " + display);
  // Format 8 makes the length a count of bytes, with no closing nul; XCloseDisplay then flushes
  // the request.
  XChangeProperty(x, DefaultRootWindow(x), XInternAtom(x, name.c_str(), False), XA_STRING, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(value.data()),
                  static_cast<int>(value.size()));
  XCloseDisplay(x);
}

namespace {

ClientResult RunScript(const char* script, const std::vector<std::string>& arguments,
                       const std::string& display, const std::vector<std::string>& environment,
                       Milliseconds timeout) {
  std::vector<std::string> argv = {"/usr/bin/python3", script};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  gui::Process client(argv, display, environment);
  ClientResult result;
  result.exit_code = client.Wait(timeout);
  result.out = client.Stdout();
  result.err = client.Stderr();
  return result;
}

}  // namespace

ClientResult RunClient(const std::vector<std::string>& arguments, const std::string& display,
                       const std::vector<std::string>& environment, Milliseconds timeout) {
  return RunScript(ATSPI_CLIENT, arguments, display, environment, timeout);
}

ClientResult RunHostileClient(const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment, Milliseconds timeout) {
  return RunScript(HOSTILE_CLIENT, arguments, "", environment, timeout);
}

namespace {

// With pid 42, {"events"} ends in events 42 120 and {"keys"} in keys 42 "" 120: the empty argument
// keeps 120 from sliding into the place of what to take. An empty command throws from at(0).
std::vector<std::string> ListenerArguments(int pid, const std::vector<std::string>& command) {
  std::vector<std::string> argv = {"/usr/bin/python3", ATSPI_CLIENT, command.at(0),
                                   std::to_string(pid)};
  argv.insert(argv.end(), command.begin() + 1, command.end());
  if (command.at(0) == "keys" && command.size() == 1) argv.push_back("");
  argv.push_back("120");
  return argv;
}

}  // namespace

EventListener::EventListener(int pid, const std::string& display,
                             const std::vector<std::string>& environment,
                             const std::vector<std::string>& command)
    : client_(ListenerArguments(pid, command), display, environment) {
  if (!gui::WaitUntil([&] { return client_.Stdout().starts_with("ready\n"); }, 20s)) {
    throw std::runtime_error("the event listener did not get ready: " + client_.Stderr());
  }
}

// Searches all output so far, so a line that came before the call counts too. The "ready" line
// supplies the newline ahead of the first event: "ready\nfocus\n" contains "\nfocus\n".
bool EventListener::WaitFor(const std::string& line, Milliseconds timeout) {
  return gui::WaitUntil([&] { return Events().find("\n" + line + "\n") != std::string::npos; },
                        timeout);
}

std::string EventListener::Events() const {
  return client_.Stdout();
}

}  // namespace a11y
