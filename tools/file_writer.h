// Where the tools write their output, as a compiler or a converter does: a file is written whole
// or not at all, so that a failed run (a full disk, a folder that is not writable) leaves no
// half-written output behind for the build to take as up to date; anything that is not a file
// (a device, a FIFO, a socket, standard output) is written into. Every write is checked.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tools {

// How messages name an output: "standard output" for "-", else the path, escaped.
std::string OutputName(const std::string& name);

// Writes bytes to name, "-" being standard output.
// - A regular file, or a name where nothing is yet, is written whole or not at all: into a
//   temporary file in its folder, which is then renamed over it, with the mode (and, where
//   allowed, the owner) of the file it replaces.
// - A symbolic link is followed, to the end of a chain of them, and what it points at is
//   written; the link stays.
// - A device, a FIFO, a socket, and a file named through /proc (/dev/stdout, /dev/fd/N) are
//   written into as they are, never replaced.
// - A file without write permission is refused, also where the process could write it anyway
//   (root): a file made read-only is not to be overwritten by a tool.
// Returns an empty string on success, otherwise a message naming the output and what went
// wrong: "PATH: write error: No space left on device". From the first call on, a limit on the
// size of a file is such an error too ("File too large"): SIGXFSZ is ignored for the rest of
// the run. SIGINT, SIGTERM or SIGHUP during the write remove the temporary file first.
std::string WriteOutput(const std::string& name, std::span<const std::uint8_t> bytes);
std::string WriteOutput(const std::string& name, std::string_view bytes);

// The answer to --help or --version, on standard output: 0 when it was written; otherwise one
// line on standard error, "TOOL: standard output: write error: REASON", and 1.
int PrintInfo(std::string_view tool, std::string_view text);

}  // namespace tools
