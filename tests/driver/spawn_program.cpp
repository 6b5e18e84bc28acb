/*
 * Builds a child's environment and starts the child with posix_spawn. A caller can pass the list
 * from Environment() to Spawn() through SpawnOptions. Spawn() turns the options into file actions,
 * which the child carries out in the order they were added, so redirections come first, then the
 * change of directory, then the closing of descriptors.
 */
#include "spawn_program.h"

#include <fcntl.h>
#include <spawn.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace gui {

// An entry of set survives even when drop names it too, since drop filters only the inherited
// variables.
std::vector<std::string> Environment(const std::vector<std::string>& set,
                                     const std::vector<std::string>& drop) {
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  auto left_out = [&](std::string_view entry) {
    const std::string_view name = name_of(entry);
    for (const std::string& d : drop) {
      // With "LC_*" the prefix is "LC_", so LC_ALL goes; without the star the whole name must
      // match.
      if (d.ends_with('*') ? name.starts_with(std::string_view(d).substr(0, d.size() - 1))
                           : name == d) {
        return true;
      }
    }
    // An inherited entry that set replaces is skipped, as a duplicate name would leave the old
    // value first in the list.
    for (const std::string& s : set) {
      if (name_of(s) == name) return true;
    }
    return false;
  };
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    if (!left_out(*e)) environment.emplace_back(*e);
  }
  environment.insert(environment.end(), set.begin(), set.end());
  return environment;
}

pid_t Spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
  if (argv.empty()) throw std::runtime_error("no program to start");
  // These arrays only point into the strings of argv and options, which must stay unchanged until
  // posix_spawnp returns.
  std::vector<char*> args, env;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : options.environment) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC;
  // A descriptor dup'ed onto itself loses its close-on-exec flag.
  for (int fd : options.inherit) posix_spawn_file_actions_adddup2(&actions, fd, fd);
  if (options.stdout_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, options.stdout_fd, 1);
  } else if (!options.stdout_path.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, options.stdout_path.c_str(), kFlags, 0644);
  }
  if (!options.stderr_path.empty() && options.stderr_path == options.stdout_path) {
    // Sharing one open file gives both streams one offset; opening it twice would let them
    // overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else if (!options.stderr_path.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, options.stderr_path.c_str(), kFlags, 0644);
  }
  // Coming after the opens, this leaves relative output paths based on the caller's directory.
  if (!options.directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
  }
  // The program gets 0, 1, 2 and the descriptors named, nothing else that this process has
  // open: not what the test's own caller left open either, which would change how many a
  // program under a limit has left. A close of a descriptor that is not open is no error here.
  std::vector<int> kept = options.inherit;
  // Sorting lets one pass close the gaps: {7, 5} closes 3, 4 and 6, then everything from 8.
  std::sort(kept.begin(), kept.end());
  int first_closed = 3;
  for (const int fd : kept) {
    for (int other = first_closed; other < fd; ++other) {
      posix_spawn_file_actions_addclose(&actions, other);
    }
    // The maximum keeps duplicates and descriptors below 3 from moving the start backwards.
    first_closed = std::max(first_closed, fd + 1);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, first_closed);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (options.own_process_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }

  pid_t pid = -1;
  // The error number is the return value, not errno.
  const int error = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(),
                                 options.environment.empty() ? environ : env.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
  return pid;
}

}  // namespace gui
