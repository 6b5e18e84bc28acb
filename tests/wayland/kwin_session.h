// A headless KWin for the fractional scales, which sway does not offer: one virtual output of
// 1280 x 1024 device pixels at a scale, in a runtime directory of its own, ended by its process
// id. It has no pointer or keyboard of its own to drive: keys reach the program through a wire
// proxy, told straight to its wl_keyboard.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "wire_proxy.h"

namespace wl_test {

class Kwin {
 public:
  static constexpr char kProgram[] = "/usr/bin/kwin_wayland";

  // At scale ("1.5"). Throws std::runtime_error when it does not come up.
  explicit Kwin(const std::string& scale);
  ~Kwin();
  Kwin(const Kwin&) = delete;
  Kwin& operator=(const Kwin&) = delete;

  const std::string& RuntimeDir() const { return runtime_dir_; }
  const std::string& Socket() const { return socket_; }

 private:
  // Ends it by its process id and removes its directory.
  void Stop();

  std::string dir_, runtime_dir_, socket_;
  pid_t pid_ = -1;
};

// Tells the first client of proxy, on its wl_keyboard, that the keyboard is on surface, then that
// key (an evdev code) went down and up; serial counts on from the last one used.
void TypeKey(WireProxy& proxy, std::uint32_t keyboard, std::uint32_t surface, std::uint32_t key,
             std::uint32_t& serial);

}  // namespace wl_test
