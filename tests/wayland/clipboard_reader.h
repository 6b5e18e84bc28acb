// A client that pastes, as another program would: it shows a small window of its own so that the
// compositor gives it the keyboard, and with it the selection, whose text it then reads.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session.h"

namespace wl_test {

class ClipboardReader {
 public:
  // Throws std::runtime_error when the compositor offers no data device or shell.
  explicit ClipboardReader(const Compositor& compositor);
  ~ClipboardReader();
  ClipboardReader(const ClipboardReader&) = delete;
  ClipboardReader& operator=(const ClipboardReader&) = delete;

  struct Selection {
    std::vector<std::string> types;
    std::optional<std::string> text;  // as the type asked for, when it is offered and comes
  };
  // The selection, once the compositor has handed one over within timeout.
  std::optional<Selection> Read(const std::string& type, Milliseconds timeout);
  // Asks count times for the selection as type, as a client that never reads would: each time
  // into a pipe already full, whose reading end it keeps until it goes. False when no selection
  // came within timeout.
  bool AskWithoutReading(const std::string& type, int count, Milliseconds timeout);

  // What the listeners fill in.
  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace wl_test
