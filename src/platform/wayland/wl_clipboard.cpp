#include "wl_clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "wl_connection.h"

namespace platform::wayland {

namespace {

// What other clients ask for plain text by, the first the one the protocol names.
constexpr const char* kTextTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING"};
// How long a client pasting may take to read the text.
constexpr auto kTransferTimeout = std::chrono::seconds(10);
// Transfers waiting on a reader each hold a descriptor: beyond this many the oldest is given up
// on, so that clients asking and never reading cannot pile them up.
constexpr std::size_t kMaxTransfers = 8;
// Descriptors left free for the window (a new buffer, a keymap, libwayland's copies) that no
// transfer may take.
constexpr int kDescriptorsForTheWindow = 8;

// Whether fd leaves the window its descriptors. A new descriptor has the lowest free number, so
// every one below it is taken and at most the numbers above it, up to the limit, are free.
bool LeavesRoom(int fd) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  return static_cast<rlim_t>(fd) + kDescriptorsForTheWindow < limit.rlim_cur;
}

Clipboard* Self(void* data) {
  return static_cast<Clipboard*>(data);
}

const wl_data_source_listener kSourceListener{
    .target = [](void*, wl_data_source*, const char*) {},
    .send = [](void* data, wl_data_source* source, const char*,
               std::int32_t fd) { Self(data)->OnSend(source, fd); },
    .cancelled = [](void* data, wl_data_source* source) { Self(data)->OnCancelled(source); },
    .dnd_drop_performed = [](void*, wl_data_source*) {},
    .dnd_finished = [](void*, wl_data_source*) {},
    .action = [](void*, wl_data_source*, std::uint32_t) {},
};

// We paste nothing and take no drops: the offers other clients make are let go at once.
void DropOffer(wl_data_offer* offer) {
  if (offer) wl_data_offer_destroy(offer);
}

const wl_data_device_listener kDeviceListener{
    .data_offer = [](void*, wl_data_device*, wl_data_offer*) {},
    .enter = [](void*, wl_data_device*, std::uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t,
                wl_data_offer* offer) { DropOffer(offer); },
    .leave = [](void*, wl_data_device*) {},
    .motion = [](void*, wl_data_device*, std::uint32_t, wl_fixed_t, wl_fixed_t) {},
    .drop = [](void*, wl_data_device*) {},
    .selection = [](void*, wl_data_device*, wl_data_offer* offer) { DropOffer(offer); },
};

// write() on a pipe whose reader is gone raises SIGPIPE, which would end the program: it is held
// back for this thread while writing, and taken off if it came.
ssize_t WriteWithoutSigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  const ssize_t written = write(fd, data, size);
  const int error = errno;
  if (written < 0 && error == EPIPE && !sigismember(&before, SIGPIPE)) {
    const timespec none{};
    sigtimedwait(&pipe_signal, nullptr, &none);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return written;
}

}  // namespace

Clipboard::Clipboard(Connection& connection, wl_seat* seat) : connection_(connection) {
  device_ = wl_data_device_manager_get_data_device(connection_.data_device_manager(), seat);
  wl_data_device_add_listener(device_, &kDeviceListener, this);
}

Clipboard::~Clipboard() {
  while (!transfers_.empty()) End(transfers_.front().fd);
  if (source_) wl_data_source_destroy(source_);
  if (wl_data_device_get_version(device_) >= WL_DATA_DEVICE_RELEASE_SINCE_VERSION) {
    wl_data_device_release(device_);
  } else {
    wl_data_device_destroy(device_);
  }
}

void Clipboard::Offer(std::string text, std::uint32_t serial) {
  if (source_) wl_data_source_destroy(source_);
  text_ = std::move(text);
  source_ = wl_data_device_manager_create_data_source(connection_.data_device_manager());
  wl_data_source_add_listener(source_, &kSourceListener, this);
  for (const char* type : kTextTypes) wl_data_source_offer(source_, type);
  wl_data_device_set_selection(device_, source_, serial);
}

void Clipboard::OnCancelled(wl_data_source* source) {
  // Another client's selection took ours.
  wl_data_source_destroy(source);
  if (source == source_) source_ = nullptr;
}

void Clipboard::OnSend(wl_data_source* source, int fd) {
  // Whatever type was asked for, it is the same UTF-8 text. The write must not wait for the
  // reader: what the pipe does not take at once goes as the loop finds it writable.
  if (source != source_ || !LeavesRoom(fd) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
    close(fd);
    return;
  }
  Transfer transfer{fd, text_, 0, nullptr};
  if (Write(transfer)) {
    close(fd);
    return;
  }
  // A reader that takes nothing for long is given up on, and so is the oldest when too many
  // wait.
  if (transfers_.size() >= kMaxTransfers) End(transfers_.front().fd);
  transfer.watch = connection_.loop().Add(
      fd, POLLOUT,
      [this, fd](short revents) {
        const auto it = std::find_if(transfers_.begin(), transfers_.end(),
                                     [fd](const Transfer& t) { return t.fd == fd; });
        if (it != transfers_.end() && (revents == 0 || Write(*it))) End(fd);
      },
      Clock::now() + kTransferTimeout);
  transfers_.push_back(std::move(transfer));
}

bool Clipboard::Write(Transfer& transfer) {
  while (transfer.written < transfer.text.size()) {
    const ssize_t n = WriteWithoutSigpipe(transfer.fd, transfer.text.data() + transfer.written,
                                          transfer.text.size() - transfer.written);
    if (n > 0) {
      transfer.written += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // The pipe is full (more later), or the reader has gone.
      return !(n < 0 && errno == EAGAIN);
    }
  }
  return true;
}

void Clipboard::End(int fd) {
  const auto it = std::find_if(transfers_.begin(), transfers_.end(),
                               [fd](const Transfer& t) { return t.fd == fd; });
  if (it == transfers_.end()) return;
  it->watch.reset();
  close(fd);
  transfers_.erase(it);
}

}  // namespace platform::wayland
