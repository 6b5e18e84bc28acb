#include "file_writer.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "text/escape.h"
#include "text/utf8.h"

namespace tools {
namespace {

// As many links as the kernel follows in one path before it gives up with ELOOP.
constexpr int kMaxLinks = 40;

std::string Reason(std::string_view what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// The folder part of a path with its slash; empty for a name in the current folder.
std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Whether folder is on procfs, whose links (/proc/self/fd/N, which /dev/stdout and /dev/fd/N
// lead to) name open files rather than paths: such a file may have no path any more, or be a
// pipe or a socket.
bool OnProc(const std::string& folder) {
  struct statfs fs {};
  return statfs(folder.empty() ? "." : folder.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// What a name leads to once its symbolic links are followed.
struct Target {
  std::string path;
  bool exists = false;
  bool through_proc = false;  // an open file named by procfs
  struct stat st {};
  // Written into as it is rather than replaced: anything but a regular file, and whatever
  // procfs names.
  bool Direct() const { return exists && (!S_ISREG(st.st_mode) || through_proc); }
};

// Follows the links of name to the end of the chain, each relative one from its own folder, as
// the kernel does. Returns 0 or the error.
int Resolve(const std::string& name, Target& target) {
  if (name.empty()) return ENOENT;
  target.path = name;
  for (int links = 0;; ++links) {
    if (lstat(target.path.c_str(), &target.st) != 0) {
      // Nothing there yet: a new file. A missing folder shows when the file is made.
      return errno == ENOENT ? 0 : errno;
    }
    target.exists = true;
    if (!S_ISLNK(target.st.st_mode)) {
      target.through_proc = OnProc(Folder(target.path));
      return 0;
    }
    if (OnProc(Folder(target.path))) {
      target.through_proc = true;
      return stat(target.path.c_str(), &target.st) == 0 ? 0 : errno;
    }
    if (links == kMaxLinks) return ELOOP;
    std::vector<char> link(static_cast<std::size_t>(std::max<off_t>(target.st.st_size, 255)) + 1);
    const ssize_t size = readlink(target.path.c_str(), link.data(), link.size());
    if (size < 0) return errno;
    // A link that grew since lstat; one that is still too long is not followed.
    if (static_cast<std::size_t>(size) == link.size()) return ENAMETOOLONG;
    const std::string to(link.data(), static_cast<std::size_t>(size));
    target.path = to.starts_with('/') ? to : Folder(target.path) + to;
    target.exists = false;
  }
}

// A file made read-only is refused even where the process could write it anyway, as root can:
// when its mode grants nobody a write, or the system's own check says no.
int Writable(const Target& target) {
  if ((target.st.st_mode & 0222) == 0) return EACCES;
  return access(target.path.c_str(), W_OK) == 0 ? 0 : errno;
}

// Writes all of bytes, however few each write takes. Returns 0 or the error.
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), 1 << 30));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Writes into fd and closes it, both checked: a file system that writes back late (NFS, a
// quota) reports the failure at the close.
std::string WriteAndClose(int fd, std::string_view bytes) {
  int error = WriteAll(fd, bytes);
  if (close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return error == 0 ? std::string() : Reason("write error", error);
}

// Standard output through a descriptor of its own, so that its close is checked too and the
// process's own stays open.
std::string WriteStandardOutput(std::string_view bytes) {
  std::fflush(stdout);  // whatever the C library still holds goes first
  const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return Reason("write error", errno);
  return WriteAndClose(fd, bytes);
}

// A device, a FIFO (once a reader has it open), a socket, an open file through procfs.
int OpenDirect(const Target& target) {
  if (!S_ISSOCK(target.st.st_mode) || target.through_proc) {
    return open(target.path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (target.path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  target.path.copy(address.sun_path, target.path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// A short name beside the file, hidden, that says whose it is: the first bytes of the file's
// name (never half a UTF-8 character), the process, and a random part, so that every name a
// user can give stays within the file system's limit and writers of one file at once never
// share a temporary file.
std::string TemporaryName(const std::string& path, std::uint32_t random) {
  const std::string folder = Folder(path);
  const std::string_view base = std::string_view(path).substr(folder.size());
  char tail[32];
  std::snprintf(tail, sizeof tail, ".%ld.%08x", static_cast<long>(getpid()), random);
  return folder + "." + std::string(text::Prefix(base, 16)) + tail;
}

// The temporary file of a write in progress, for the handlers of the signals that end a run:
// a signal handler reaches nothing but static storage, so this is the one place it can be
// found. Written only while those signals are blocked.
char pending_temp[PATH_MAX];
volatile sig_atomic_t temp_pending = 0;

// The handler is reset to the default as it runs (SA_RESETHAND), and the signal is blocked
// until it returns, so the raise ends the process as the signal would have.
extern "C" void RemoveTemporaryAndEnd(int signal) {
  if (temp_pending) unlink(pending_temp);
  raise(signal);
}

// From the first output on, SIGXFSZ is ignored for the rest of the run, so that a file-size limit
// fails a write with EFBIG and is reported like any other write error instead of ending the tool
// unexplained; for the rest of the run, because the message that says so may go to a file under
// the same limit.
void FileSizeLimitAsError() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, nullptr);
}

// While a temporary file exists, SIGINT, SIGTERM and SIGHUP remove it before they end the
// process (where they are not ignored). The handlers are put back as they were afterwards.
class TemporaryFileGuard {
 public:
  TemporaryFileGuard() {
    struct sigaction remove {};
    remove.sa_handler = RemoveTemporaryAndEnd;
    remove.sa_flags = SA_RESETHAND;
    sigemptyset(&remove.sa_mask);
    for (std::size_t i = 0; i < kEnding.size(); ++i) {
      sigaction(kEnding[i], nullptr, &saved_[i]);
      if (saved_[i].sa_handler != SIG_IGN) sigaction(kEnding[i], &remove, nullptr);
    }
  }
  ~TemporaryFileGuard() {
    const sigset_t old = Block();
    temp_pending = 0;
    for (std::size_t i = 0; i < kEnding.size(); ++i) sigaction(kEnding[i], &saved_[i], nullptr);
    sigprocmask(SIG_SETMASK, &old, nullptr);
  }
  TemporaryFileGuard(const TemporaryFileGuard&) = delete;
  TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;

  // Makes the file, new and ours alone, and names it to the handlers in one step that no
  // ending signal can split. Returns the descriptor, or -1 with errno.
  int Create(const std::string& path) {
    if (path.size() >= sizeof pending_temp) {
      errno = ENAMETOOLONG;
      return -1;
    }
    const sigset_t old = Block();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const int error = errno;
    if (fd >= 0) {
      path.copy(pending_temp, path.size());
      pending_temp[path.size()] = '\0';
      temp_pending = 1;
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    errno = error;
    return fd;
  }

 private:
  static constexpr std::array<int, 3> kEnding{SIGINT, SIGTERM, SIGHUP};

  static sigset_t Block() {
    sigset_t block, old;
    sigemptyset(&block);
    for (const int signal : kEnding) sigaddset(&block, signal);
    sigprocmask(SIG_BLOCK, &block, &old);
    return old;
  }

  std::array<struct sigaction, 3> saved_{};
};

// Into a new file beside the target, renamed over it once all is written.
std::string WriteWhole(const Target& target, std::string_view bytes) {
  std::random_device random;
  TemporaryFileGuard guard;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = TemporaryName(target.path, random());
    fd = guard.Create(temp);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Reason("cannot open for writing", errno);
  std::string error;
  if (target.exists) {
    // As the file it replaces: its owner, where the process may give the file away (root),
    // and its mode, set after the owner since a change of owner clears the set-id bits.
    if (target.st.st_uid != geteuid() || target.st.st_gid != getegid()) {
      if (fchown(fd, target.st.st_uid, target.st.st_gid) != 0) {
        // Not allowed: the new file stays ours, as any rewrite by another user would.
      }
    }
    if (fchmod(fd, target.st.st_mode & 07777) != 0) error = Reason("cannot set the mode", errno);
  }
  if (error.empty()) {
    error = WriteAndClose(fd, bytes);
  } else {
    close(fd);
  }
  if (error.empty() && rename(temp.c_str(), target.path.c_str()) != 0) {
    error = Reason("cannot move into place", errno);
  }
  if (!error.empty()) unlink(temp.c_str());
  return error;
}

std::string Write(const std::string& name, std::string_view bytes) {
  FileSizeLimitAsError();
  if (name == "-") return WriteStandardOutput(bytes);
  Target target;
  if (const int error = Resolve(name, target); error != 0) {
    return Reason("cannot open for writing", error);
  }
  if (!target.exists) return WriteWhole(target, bytes);
  if (S_ISDIR(target.st.st_mode)) return Reason("cannot open for writing", EISDIR);
  // What procfs names is open already: whoever opened it had the right.
  if (!target.through_proc) {
    if (const int error = Writable(target); error != 0) {
      return Reason("cannot open for writing", error);
    }
  }
  if (!target.Direct()) return WriteWhole(target, bytes);
  const int fd = OpenDirect(target);
  if (fd < 0) return Reason("cannot open for writing", errno);
  return WriteAndClose(fd, bytes);
}

}  // namespace

std::string OutputName(const std::string& name) {
  return name == "-" ? "standard output" : text::Escaped(name);
}

std::string WriteOutput(const std::string& name, std::span<const std::uint8_t> bytes) {
  return WriteOutput(name,
                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string WriteOutput(const std::string& name, std::string_view bytes) {
  const std::string error = Write(name, bytes);
  return error.empty() ? error : OutputName(name) + ": " + error;
}

int PrintInfo(std::string_view tool, std::string_view text) {
  const std::string error = WriteOutput("-", text);
  if (error.empty()) return 0;
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(tool.size()), tool.data(), error.c_str());
  return 1;
}

}  // namespace tools
