// The session a program meets, as a benchmark option: no session bus at all ("none"), the usual
// desktop's session bus with accessibility off ("off"), or a screen reader's desktop with
// accessibility on ("on": the launcher's accessibility bus, and the registry when asked for).
// Private buses of the tests' harness, ended with the benchmark.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bus_session.h"

namespace bench {

class BusSetting {
 public:
  // display: the X display the launcher announces its bus on, empty for none. Throws
  // std::invalid_argument for another mode, std::runtime_error when a bus does not come up.
  BusSetting(const std::string& mode, const std::string& display) {
    if (mode == "none") return;
    if (mode != "off" && mode != "on") {
      throw std::invalid_argument("--bus takes none, off or on, not " + mode);
    }
    buses_ = std::make_unique<a11y::Buses>(display, mode == "on");
  }

  // What the program is given to find the buses; nothing for none.
  std::vector<std::string> Environment() const {
    return buses_ ? buses_->Environment() : std::vector<std::string>{};
  }

 private:
  std::unique_ptr<a11y::Buses> buses_;
};

}  // namespace bench
