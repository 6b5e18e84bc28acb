#include "accessibility.h"

#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

#include "bus_address.h"

namespace platform::atspi {

namespace {

// What the bridge holds open while it runs (its connections to the session bus and to the
// accessibility bus) with one to spare, what the watcher holds before it (the session bus), and
// what the window system must still find free beside them: the keymap a compositor sends, a
// buffer's memory and libwayland's copy of it, a font file.
constexpr rlim_t kBridgeDescriptors = 3;
constexpr rlim_t kWatcherDescriptors = 1;
constexpr rlim_t kWindowDescriptors = 4;

// Whether wanted descriptors can be spared: counted against the limit, so that the window never
// runs out of them because of accessibility.
bool DescriptorsToSpare(rlim_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  DIR* folder = opendir("/proc/self/fd");
  if (!folder) return false;
  rlim_t open = 0;
  while (const dirent* entry = readdir(folder)) {
    if (entry->d_name[0] != '.') ++open;
  }
  closedir(folder);
  // The count has the folder's own descriptor, which is closed again.
  open = open > 0 ? open - 1 : 0;
  return limit.rlim_cur == RLIM_INFINITY ||
         (limit.rlim_cur > open && limit.rlim_cur - open >= wanted + kWindowDescriptors);
}

// The ELF header of the file at path, and whether every part the loader maps lies within the
// file: the loader maps a shared object's segments as they are, and touching a page beyond the
// end of a file cut short raises SIGBUS inside dlopen.
struct ElfFile {
  ElfW(Ehdr) header{};
  bool complete = false;
};

std::optional<ElfFile> ReadElf(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  ElfFile file;
  struct stat status {};
  const bool read_header =
      fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
      pread(fd, &file.header, sizeof file.header, 0) == static_cast<ssize_t>(sizeof file.header) &&
      std::equal(file.header.e_ident, file.header.e_ident + SELFMAG, ELFMAG);
  if (!read_header) {
    close(fd);
    return std::nullopt;
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  // Within the file, computed so that no sum can wrap.
  const auto within = [&](std::uint64_t offset, std::uint64_t length) {
    return offset <= size && length <= size - offset;
  };
  const ElfW(Ehdr)& header = file.header;
  // The section headers, which the loader does not read, come last in a file cut short.
  file.complete = header.e_phentsize == sizeof(ElfW(Phdr)) &&
                  within(header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr))) &&
                  within(header.e_shoff, std::uint64_t{header.e_shnum} * header.e_shentsize);
  for (std::uint16_t i = 0; file.complete && i < header.e_phnum; ++i) {
    ElfW(Phdr) segment{};
    file.complete = pread(fd, &segment, sizeof segment,
                          static_cast<off_t>(header.e_phoff + i * sizeof segment)) ==
                        static_cast<ssize_t>(sizeof segment) &&
                    within(segment.p_offset, segment.p_filesz);
  }
  close(fd);
  return file;
}

// A module the loader can open safely: a shared object whole, built for the machine and the
// class of the program itself.
bool Loadable(const char* path, const ElfW(Ehdr) & program) {
  const auto module = ReadElf(path);
  if (!module || !module->complete) return false;
  const ElfW(Ehdr)& header = module->header;
  return header.e_type == ET_DYN && header.e_machine == program.e_machine &&
         header.e_ident[EI_CLASS] == program.e_ident[EI_CLASS] &&
         header.e_ident[EI_DATA] == program.e_ident[EI_DATA];
}

// Where the module is: beside the program (the build tree), or where it is installed relative to
// the program's folder. The folder is the program's own, read from /proc: the loader's $ORIGIN
// would be that of whatever calls it, which is not the program where dlopen is wrapped (as the
// sanitizers do).
std::unique_ptr<loader::SharedLibrary> OpenModule() {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self);
  if (length <= 0 || length >= static_cast<ssize_t>(sizeof self)) return nullptr;
  const auto program = ReadElf("/proc/self/exe");
  if (!program) return nullptr;
  const auto folder = std::string_view(self, static_cast<std::size_t>(length)).rfind('/');
  for (const char* relative : {"carpet-atspi.so", CARPET_ATSPI_INSTALLED}) {
    char path[PATH_MAX + 64];
    if (std::snprintf(path, sizeof path, "%.*s/%s", static_cast<int>(folder), self, relative) <
            static_cast<int>(sizeof path) &&
        Loadable(path, program->header)) {
      if (auto module = loader::SharedLibrary::TryOpen(path, RTLD_LAZY | RTLD_LOCAL)) return module;
    }
  }
  return nullptr;
}

// The one thing the bridge asks the widgets to do, here in the program: a button's click.
void ClickForClient(AccessibleWindow& window, std::size_t index) {
  const auto& buttons = window.Buttons().buttons();
  if (index < buttons.size()) buttons[index]->Click();
}

}  // namespace

Accessibility::~Accessibility() {
  bridge_.reset();
}

void Accessibility::WatchStatus() {
  // The watcher's socket on the loop, with its events and time limit set anew before each wait.
  status_watch_ = loop_.Add(watcher_->fd(), watcher_->events(), [this](short) {
    watcher_->Ready();
    Settle();
  });
  status_hook_ = loop_.AddHook([this] {
    if (!watcher_) return;
    status_watch_->SetEvents(watcher_->events());
    const int timeout = watcher_->timeout();
    status_watch_->SetDeadline(
        timeout < 0 ? loop::kNever : loop::Clock::now() + std::chrono::milliseconds(timeout));
  });
}

void Accessibility::StopWatching() {
  status_hook_.reset();
  status_watch_.reset();
  watcher_.reset();
}

void Accessibility::Start(const Bridge::AddressHint& hint) {
  if (started_) return;
  started_ = true;
  hint_ = hint;
  if (Environment("NO_AT_BRIDGE") == "1") return;
  // A bus named in the environment is used as it is, without asking whether accessibility is on.
  if (!Environment("AT_SPI_BUS_ADDRESS").empty()) return LoadBridge();
  if (SessionBusLikely()) {
    if (!DescriptorsToSpare(kWatcherDescriptors)) return;
    watcher_ = StatusWatcher::Connect(Environment("DBUS_SESSION_BUS_ADDRESS"));
    if (watcher_) return WatchStatus();
  }
  // No session bus to ask: the bus that the window system names is all there is, and only then
  // is it asked for.
  if (hint_ && OnlyLocalSockets(hint_())) LoadBridge();
}

void Accessibility::Settle() {
  switch (watcher_->state()) {
    case StatusWatcher::State::kOn:
      // The bridge asks the session bus itself, on its own connection.
      StopWatching();
      LoadBridge();
      return;
    case StatusWatcher::State::kUnknown:
      // No launcher on the session bus: a bus the window system names may still be there, and
      // a launcher that comes later is still heard of.
      if (hint_asked_) return;
      hint_asked_ = true;
      if (hint_ && OnlyLocalSockets(hint_())) {
        StopWatching();
        LoadBridge();
      }
      return;
    case StatusWatcher::State::kFailed:
      StopWatching();
      return;
    case StatusWatcher::State::kOff:
      return;
  }
}

void Accessibility::LoadBridge() {
  if (!DescriptorsToSpare(kBridgeDescriptors)) return;
  module_ = OpenModule();
  if (!module_) return;
  const auto open = module_->Own<OpenBridge>(kOpenBridge);
  bridge_.reset(open ? open(hint_, ClickForClient, loop_) : nullptr);
  if (!bridge_) {
    module_.reset();
    return;
  }
  for (AccessibleWindow* window : shown_) bridge_->WindowShown(*window);
}

void Accessibility::WindowShown(AccessibleWindow& window) {
  shown_.push_back(&window);
  if (bridge_) bridge_->WindowShown(window);
}

void Accessibility::WindowHidden(AccessibleWindow& window) {
  std::erase(shown_, &window);
  if (bridge_) bridge_->WindowHidden(window);
}

}  // namespace platform::atspi
