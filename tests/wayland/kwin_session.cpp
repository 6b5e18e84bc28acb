/*
 * Starts a private headless KWin in a fresh temporary directory, waits for its Wayland socket, and
 * ends both process and directory in one shared teardown. The constructor has to run that teardown
 * itself when the socket stays away, because a destructor does not run for an object whose
 * constructor threw. Key presses are forged as wire messages injected into the proxy, so KWin
 * takes no part in them.
 */
#include "kwin_session.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <stdexcept>

#include "driver.h"
#include "spawn_program.h"

namespace wl_test {

Kwin::Kwin(const std::string& scale) {
  char pattern[] = "/tmp/carpet-kwin-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp for KWin failed");
  dir_ = pattern;
  runtime_dir_ = dir_ + "/runtime";
  mkdir(runtime_dir_.c_str(), 0700);
  // Debian's binary carries a file capability (cap_sys_resource) that a container may not grant,
  // and then it cannot be started at all; a copy carries none.
  const std::string copy = dir_ + "/kwin_wayland";
  std::filesystem::copy_file(kProgram, copy);
  chmod(copy.c_str(), 0755);
  pid_ = gui::Spawn(
      {copy, "--virtual", "--width", "1280", "--height", "1024", "--scale", scale, "--socket",
       "wayland-1", "--no-lockscreen", "--no-global-shortcuts"},
      {.environment = gui::Environment({"XDG_RUNTIME_DIR=" + runtime_dir_, "HOME=" + dir_,
                                        "XDG_CONFIG_HOME=" + dir_ + "/config",
                                        // QPainter compositing: no GPU needed.
                                        "KWIN_COMPOSE=Q", "QT_QPA_PLATFORM=offscreen"},
                                       {"WAYLAND_*", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}),
       .stdout_path = dir_ + "/log",
       .stderr_path = dir_ + "/log",
       .directory = dir_,
       .own_process_group = true});
  // The name must match the --socket argument above, or the wait below runs out.
  socket_ = runtime_dir_ + "/wayland-1";
  if (!gui::WaitUntil([&] { return std::filesystem::exists(socket_); }, 20s)) {
    Stop();
    throw std::runtime_error("KWin did not come up at scale " + scale);
  }
}

Kwin::~Kwin() {
  Stop();
}

void Kwin::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // With WNOHANG, waitpid gives 0 while KWin still runs and its id once it has ended, which also
    // reaps it.
    if (!gui::WaitUntil([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 5s)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code error;
  std::filesystem::remove_all(dir_, error);
}

void TypeKey(WireProxy& proxy, std::uint32_t keyboard, std::uint32_t surface, std::uint32_t key,
             std::uint32_t& serial) {
  // wl_keyboard.enter(serial, surface, keys: an empty array), then key(serial, time, key, state).
  proxy.Inject(WireMessage(keyboard, 1).Uint(++serial).Uint(surface).Uint(0));
  // State 1 is down, 0 is up. The serial doubles as the time: starting from 900000, enter takes
  // 900001, the press 900002 and the release 900003.
  for (const std::uint32_t state : {1u, 0u}) {
    ++serial;
    proxy.Inject(WireMessage(keyboard, 3).Uint(serial).Uint(serial).Uint(key).Uint(state));
  }
}

}  // namespace wl_test
