// Starting the programs a test needs (servers, compositors, the program under test, tools) with
// posix_spawn: the environment they get, where their output goes, their process group.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace gui {

// This process's environment with the variables in `set` ("NAME=value") in place of its own,
// and without those that `drop` names ("NAME", or "PREFIX*" for every name that starts so).
std::vector<std::string> Environment(const std::vector<std::string>& set,
                                     const std::vector<std::string>& drop = {});

// Meant for designated initializers: every member has one of its own ({} too), which keeps GCC
// 12's -Wmissing-field-initializers from asking for the members left out.
struct SpawnOptions {
  std::vector<std::string> environment{};  // the whole environment (Environment()); empty: ours
  // Files for stdout and stderr, created or emptied; the same path takes both. Empty: ours.
  std::string stdout_path{}, stderr_path{};
  int stdout_fd = -1;              // a descriptor for stdout instead (a pipe's end)
  std::vector<int> inherit{};      // descriptors passed on although they are close-on-exec
  std::string directory{};         // where it starts; empty: where we are
  bool own_process_group = false;  // a group of its own, whose id is the pid
};

// Starts argv (argv[0] looked up in PATH) and returns its pid. Throws std::runtime_error naming
// the program and the reason when it cannot be started.
pid_t Spawn(const std::vector<std::string>& argv, const SpawnOptions& options);

}  // namespace gui
