// The real screen reader, Orca, on a test's desktop and buses: headless, with no speech server
// (orca_headless.py), its utterances read from the "SPEECH OUTPUT" lines of its debug file. It
// runs in a process group of its own, ended by that id; its settings are in a folder of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bus_session.h"
#include "desktop.h"

namespace a11y {

class Orca {
 public:
  Orca(Desktop& desktop, const Buses& buses);
  Orca(const Orca&) = delete;
  Orca& operator=(const Orca&) = delete;

  // Every utterance so far, one an entry.
  std::vector<std::string> Said() const;
  // Waits until Orca has said something that holds text since utterance number from; false when
  // it does not in time.
  bool WaitToSay(const std::string& text, std::size_t from,
                 Milliseconds timeout = gui::Milliseconds(10000));
  bool Running() { return process_->Running(); }
  // Whether an Orca of this user runs already: Orca refuses to start beside one (it looks for
  // any process of the user named orca), so a test cannot run its own then.
  static bool AnotherRuns();
  // What it printed, for failure messages.
  std::string Output() const { return process_->Stdout() + process_->Stderr(); }

 private:
  std::string Log() const { return dir_ + "/debug.out"; }

  std::string dir_;
  std::unique_ptr<gui::Process> process_;
};

}  // namespace a11y
