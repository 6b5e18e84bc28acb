#include "wire_proxy.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace wl_test {

namespace {

// libwayland passes at most this many descriptors with one sendmsg, and reads no more at once.
constexpr std::size_t kMaxFds = 28;

// The requests whose first argument is a new object of an interface the tests look at, beside
// wl_registry.bind, which names the interface itself.
struct Maker {
  std::string_view on;
  std::uint16_t opcode;
  std::string_view makes;
};
constexpr Maker kMakers[] = {{"wl_display", 1, "wl_registry"},
                             {"wl_compositor", 0, "wl_surface"},
                             {"wl_shm", 0, "wl_shm_pool"},
                             {"wl_shm_pool", 0, "wl_buffer"},
                             {"wl_seat", 0, "wl_pointer"},
                             {"wl_seat", 1, "wl_keyboard"},
                             {"wl_seat", 2, "wl_touch"},
                             {"xdg_wm_base", 2, "xdg_surface"},
                             {"xdg_surface", 1, "xdg_toplevel"},
                             {"zxdg_decoration_manager_v1", 1, "zxdg_toplevel_decoration_v1"},
                             {"wp_viewporter", 1, "wp_viewport"},
                             {"wp_fractional_scale_manager_v1", 1, "wp_fractional_scale_v1"}};

// A descriptor of the client's shared memory, kept by the proxy for as long as a pool or buffer
// made from it is known.
struct SharedFd {
  explicit SharedFd(int fd) : fd(fd) {}
  ~SharedFd() {
    if (fd >= 0) close(fd);
  }
  SharedFd(const SharedFd&) = delete;
  SharedFd& operator=(const SharedFd&) = delete;
  int fd;
};

struct ShmBuffer {
  std::shared_ptr<SharedFd> memory;
  std::int32_t offset, width, height, stride;
  std::uint32_t format;
};

// The pixels of buffer now, or nothing when they cannot be read.
std::optional<TRaster> ReadBuffer(const ShmBuffer& b) {
  if (b.width <= 0 || b.height <= 0 || b.offset < 0 || b.stride < 4 * b.width) return std::nullopt;
  const std::size_t length =
      static_cast<std::size_t>(b.offset) + static_cast<std::size_t>(b.stride) * b.height;
  void* map = mmap(nullptr, length, PROT_READ, MAP_SHARED, b.memory->fd, 0);
  if (map == MAP_FAILED) return std::nullopt;
  TRaster picture(b.width, b.height, 0);
  // wl_shm's format 1 is XRGB8888, whose top byte means nothing; 0 is ARGB8888.
  const std::uint32_t opaque = b.format == 1 ? 0xFF000000u : 0;
  for (std::int32_t y = 0; y < b.height; ++y) {
    std::uint32_t* out = picture.Pixels().data() + static_cast<std::size_t>(y) * b.width;
    std::memcpy(
        out,
        static_cast<const std::uint8_t*>(map) + b.offset + static_cast<std::size_t>(b.stride) * y,
        4 * static_cast<std::size_t>(b.width));
    for (std::int32_t x = 0; x < b.width; ++x) out[x] |= opaque;
  }
  munmap(map, length);
  return picture;
}

sockaddr_un Address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    throw std::runtime_error("socket path too long: " + path);
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

void Append(std::vector<std::uint8_t>& out, const WireMessage& message) {
  const std::uint32_t size = static_cast<std::uint32_t>(8 + 4 * message.args.size());
  const std::uint32_t header[2] = {message.object, size << 16 | message.opcode};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(header);
  out.insert(out.end(), bytes, bytes + sizeof header);
  const auto* args = reinterpret_cast<const std::uint8_t*>(message.args.data());
  out.insert(out.end(), args, args + 4 * message.args.size());
}

// Writes bytes with the descriptors, no more of them than libwayland takes with one read; each
// further batch goes with one more byte. Closes the descriptors. False when the peer is gone.
bool Send(int fd, const std::vector<std::uint8_t>& bytes, std::vector<int>& fds) {
  std::size_t at = 0;
  bool ok = true;
  while (ok && at < bytes.size()) {
    const std::size_t count = std::min(fds.size(), kMaxFds);
    const std::size_t length = fds.size() > kMaxFds ? 1 : bytes.size() - at;
    iovec io{const_cast<std::uint8_t*>(bytes.data() + at), length};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(kMaxFds * sizeof(int))];
    if (count > 0) {
      message.msg_control = control;
      message.msg_controllen = CMSG_SPACE(count * sizeof(int));
      cmsghdr* header = CMSG_FIRSTHDR(&message);
      header->cmsg_level = SOL_SOCKET;
      header->cmsg_type = SCM_RIGHTS;
      header->cmsg_len = CMSG_LEN(count * sizeof(int));
      std::memcpy(CMSG_DATA(header), fds.data(), count * sizeof(int));
    }
    const ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    ok = sent > 0;
    if (ok) at += static_cast<std::size_t>(sent);
    // Sent with the first byte, or lost with the peer.
    for (std::size_t i = 0; i < count; ++i) close(fds[i]);
    fds.erase(fds.begin(), fds.begin() + static_cast<std::ptrdiff_t>(count));
  }
  return ok;
}

}  // namespace

WireMessage& WireMessage::Uint(std::uint32_t value) {
  args.push_back(value);
  return *this;
}

WireMessage& WireMessage::String(std::string_view text) {
  const std::size_t length = text.size() + 1;  // with its terminating zero
  args.push_back(static_cast<std::uint32_t>(length));
  const std::size_t at = args.size();
  args.resize(at + (length + 3) / 4, 0);
  std::copy_n(text.data(), text.size(), reinterpret_cast<char*>(args.data() + at));
  return *this;
}

std::string WireMessage::StringAt(std::size_t& at) const {
  if (at >= args.size()) return {};
  const std::size_t length = args[at++];
  const std::size_t words = (length + 3) / 4;
  if (length == 0 || words > args.size() - at) {
    at = args.size();
    return {};
  }
  std::string text(reinterpret_cast<const char*>(args.data() + at), length - 1);
  at += words;
  return text;
}

// ---------------------------------------------------------------------------------------------

// One client and its own connection to the compositor.
struct WireProxy::Link {
  int client = -1, server = -1;
  // Each way: the start of a message not yet whole, and descriptors not yet passed on.
  struct Way {
    std::vector<std::uint8_t> bytes;
    std::vector<int> fds;
  } up, down;
  std::map<std::uint32_t, std::string> interfaces{{1, "wl_display"}};  // by object id
  // The client's shared memory, by pool and buffer, and what its surfaces committed.
  std::map<std::uint32_t, std::shared_ptr<SharedFd>> pools;
  std::map<std::uint32_t, ShmBuffer> buffers;
  struct Surface {
    std::optional<std::uint32_t> attached;  // since the last commit
    std::int32_t pending_scale = 1;
    std::optional<std::pair<std::int32_t, std::int32_t>> pending_destination;
    WireProxy::Commit last;
  };
  std::map<std::uint32_t, Surface> surfaces;
  std::map<std::uint32_t, std::uint32_t> viewports;  // the surface of each
  std::size_t fds_taken = 0;                         // of up.fds, by requests already read

  // The requests the tests look at, with the interface of their object.
  std::vector<std::pair<std::string, WireMessage>> requests;

  void Record(const WireMessage& request) {
    const auto it = interfaces.find(request.object);
    if (it == interfaces.end()) return;
    const std::string& interface = it->second;
    if (interface == "xdg_activation_v1" || interface == "wl_pointer" ||
        interface == "wl_shm_pool" ||
        (interface == "wl_surface" &&
         (request.opcode == 0 || request.opcode == 1 || request.opcode == 8)) ||
        (interface == "xdg_toplevel" && request.opcode == 0)) {
      requests.emplace_back(interface, request);
    }
  }

  // A touch screen the compositor does not have, which a rewrite gave the seat: the proxy
  // keeps the client's wl_touch to itself, and the tests' events come on it.
  bool compositor_touch = false;
  std::uint32_t own_touch = 0;

  // A request that must not reach the compositor as it is: get_touch on a seat without touch
  // (wlroots ends the client) becomes a wl_display.sync that takes up the new id, whose answer
  // is dropped; the wl_touch's own requests are dropped.
  void KeepTouch(WireMessage& request) {
    if (own_touch != 0 && request.object == own_touch) {
      request.object = 0;
      return;
    }
    const auto it = interfaces.find(request.object);
    if (compositor_touch || it == interfaces.end() || it->second != "wl_seat" ||
        request.opcode != 2 || request.args.empty()) {
      return;
    }
    own_touch = request.args[0];
    request = WireMessage(1, 0, {own_touch});
  }
  // The events of that sync, which the client must not see.
  bool OfOwnTouch(const WireMessage& event) const {
    if (own_touch == 0) return false;
    return event.object == own_touch || (event.object == 1 && event.opcode == 1 &&
                                         !event.args.empty() && event.args[0] == own_touch);
  }

  ~Link() {
    for (const int fd : {client, server}) {
      if (fd >= 0) close(fd);
    }
    for (const Way* way : {&up, &down}) {
      for (const int fd : way->fds) close(fd);
    }
  }

  // Follows the objects that the client's request makes, and its shared-memory buffers.
  void Learn(const WireMessage& request) {
    const auto it = interfaces.find(request.object);
    if (it == interfaces.end()) return;
    FollowBuffers(it->second, request);
    if (request.args.empty()) return;
    if (it->second == "wl_registry" && request.opcode == 0) {
      // bind: the global's name, then its interface, version and new id.
      std::size_t at = 1;
      std::string interface = request.StringAt(at);
      if (at + 1 < request.args.size()) interfaces[request.args[at + 1]] = std::move(interface);
      return;
    }
    for (const Maker& maker : kMakers) {
      if (it->second == maker.on && request.opcode == maker.opcode) {
        interfaces[request.args[0]] = maker.makes;
      }
    }
  }

  void FollowBuffers(std::string_view interface, const WireMessage& r) {
    const auto arg = [&](std::size_t i) { return i < r.args.size() ? r.args[i] : 0u; };
    const auto signed_arg = [&](std::size_t i) { return static_cast<std::int32_t>(arg(i)); };
    if (interface == "wl_shm" && r.opcode == 0) {
      // create_pool(id, fd, size): its descriptor is the next one that came with the requests.
      if (fds_taken < up.fds.size()) {
        pools[arg(0)] = std::make_shared<SharedFd>(fcntl(up.fds[fds_taken], F_DUPFD_CLOEXEC, 0));
      }
      ++fds_taken;
    } else if (interface == "wl_shm_pool" && r.opcode == 0) {
      // create_buffer(id, offset, width, height, stride, format)
      if (const auto pool = pools.find(r.object); pool != pools.end()) {
        buffers[arg(0)] = {pool->second,  signed_arg(1), signed_arg(2),
                           signed_arg(3), signed_arg(4), arg(5)};
      }
    } else if (interface == "wl_shm_pool" && r.opcode == 1) {
      pools.erase(r.object);  // destroy; its buffers keep the memory
    } else if (interface == "wl_buffer" && r.opcode == 0) {
      buffers.erase(r.object);
    } else if (interface == "wl_surface" && r.opcode == 1) {
      surfaces[r.object].attached = arg(0);  // attach(buffer, x, y)
    } else if (interface == "wl_surface" && r.opcode == 8) {
      surfaces[r.object].pending_scale = signed_arg(0);  // set_buffer_scale
    } else if (interface == "wl_surface" && r.opcode == 6) {
      Surface& s = surfaces[r.object];  // commit
      s.last.buffer_scale = s.pending_scale;
      if (s.pending_destination) s.last.destination = s.pending_destination;
      if (s.attached) {
        const auto buffer = buffers.find(*s.attached);
        if (buffer != buffers.end()) {
          const auto now = std::chrono::steady_clock::now();  // before the copy
          if (auto picture = ReadBuffer(buffer->second)) {
            s.last.picture = std::make_shared<const TRaster>(std::move(*picture));
            ++s.last.count;
            s.last.time = now;
          }
        }
      }
      s.attached.reset();
    } else if (interface == "wp_viewport" && r.opcode == 2) {
      // set_destination(width, height) on the viewport's surface
      if (const auto v = viewports.find(r.object); v != viewports.end()) {
        surfaces[v->second].pending_destination = std::pair{signed_arg(0), signed_arg(1)};
      }
    } else if (interface == "wp_viewporter" && r.opcode == 1) {
      viewports[arg(0)] = arg(1);  // get_viewport(id, surface)
    }
  }
};

WireProxy::WireProxy(const Compositor& compositor, Rewrite rewrite)
    : WireProxy(compositor.RuntimeDir(), compositor.Socket(), std::move(rewrite)) {}

WireProxy::WireProxy(std::string runtime_dir, std::string compositor_socket, Rewrite rewrite)
    : runtime_dir_(std::move(runtime_dir)),
      compositor_socket_(std::move(compositor_socket)),
      path_(runtime_dir_ + "/wayland-proxy"),
      rewrite_(std::move(rewrite)) {
  const sockaddr_un address = Address(path_);
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  wake_ = eventfd(0, EFD_CLOEXEC);
  if (listener_ < 0 || wake_ < 0 ||
      bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 8) != 0) {
    const std::string error = std::strerror(errno);
    if (listener_ >= 0) close(listener_);
    if (wake_ >= 0) close(wake_);
    throw std::runtime_error("wire proxy socket " + path_ + ": " + error);
  }
  thread_ = std::thread([this] { Loop(); });
}

WireProxy::~WireProxy() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  const std::uint64_t one = 1;
  if (write(wake_, &one, sizeof one) < 0) {
    // The thread still ends: it reads stop_ whenever it wakes.
  }
  thread_.join();
  links_.clear();
  close(listener_);
  close(wake_);
  unlink(path_.c_str());
}

std::vector<std::string> WireProxy::Environment() const {
  return {"XDG_RUNTIME_DIR=" + runtime_dir_, "WAYLAND_DISPLAY=wayland-proxy"};
}

std::optional<std::uint32_t> WireProxy::ObjectOf(std::string_view interface) const {
  const std::vector<std::uint32_t> ids = ObjectsOf(interface);
  if (ids.empty()) return std::nullopt;
  return ids.front();
}

std::vector<std::uint32_t> WireProxy::ObjectsOf(std::string_view interface) const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint32_t> ids;
  if (links_.empty()) return ids;
  // The map keeps them in order of their ids.
  for (const auto& [id, name] : links_.front()->interfaces) {
    if (name == interface) ids.push_back(id);
  }
  return ids;
}

std::vector<WireMessage> WireProxy::Requests(std::string_view interface) const {
  std::lock_guard lock(mutex_);
  std::vector<WireMessage> found;
  for (const auto& [name, request] : links_.empty() ? gone_requests_ : links_.front()->requests) {
    if (name == interface) found.push_back(request);
  }
  return found;
}

std::optional<WireProxy::Commit> WireProxy::LastCommit(std::uint32_t surface) const {
  std::lock_guard lock(mutex_);
  if (links_.empty()) return std::nullopt;
  const auto& surfaces = links_.front()->surfaces;
  const auto it = surfaces.find(surface);
  if (it == surfaces.end() || it->second.last.count == 0) return std::nullopt;
  return it->second.last;
}

std::optional<std::pair<std::uint32_t, WireProxy::Commit>> WireProxy::WaitForCommit(
    const std::function<bool(const Commit&)>& condition, Milliseconds timeout) const {
  std::optional<std::pair<std::uint32_t, Commit>> found;
  gui::WaitUntil(
      [&] {
        const auto surface = ObjectOf("wl_surface");
        if (!surface) return false;
        auto commit = LastCommit(*surface);
        if (!commit || !condition(*commit)) return false;
        found.emplace(*surface, std::move(*commit));
        return true;
      },
      timeout);
  return found;
}

void WireProxy::Inject(WireMessage event) {
  Inject(std::vector<WireMessage>{std::move(event)});
}

void WireProxy::Inject(std::vector<WireMessage> events) {
  {
    std::lock_guard lock(mutex_);
    for (WireMessage& event : events) injected_.push_back(std::move(event));
  }
  const std::uint64_t one = 1;
  if (write(wake_, &one, sizeof one) < 0) {
    throw std::runtime_error(std::string("waking the wire proxy: ") + std::strerror(errno));
  }
}

void WireProxy::Loop() {
  for (;;) {
    std::vector<pollfd> fds{{wake_, POLLIN, 0}, {listener_, POLLIN, 0}};
    {
      std::lock_guard lock(mutex_);
      for (const auto& link : links_) {
        fds.push_back({link->client, POLLIN, 0});
        fds.push_back({link->server, POLLIN, 0});
      }
    }
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;

    std::lock_guard lock(mutex_);
    if (fds[0].revents) {
      std::uint64_t count = 0;
      if (read(wake_, &count, sizeof count) < 0 && errno != EINTR) return;
      if (stop_) return;
    }
    // Only the links that were polled, in the same order: new ones come after them.
    for (std::size_t i = 0; i + 2 < fds.size(); i += 2) {
      Link& link = *links_[i / 2];
      bool open = true;
      if (fds[i + 2].revents) open = Pass(link, true);
      if (open && fds[i + 3].revents) open = Pass(link, false);
      if (!open) {
        close(link.client);
        close(link.server);
        link.client = link.server = -1;
      }
    }
    // The stream to a client is always at a message boundary: only whole messages are passed.
    if (!links_.empty() && links_.front()->client >= 0) {
      std::vector<std::uint8_t> bytes;
      for (const WireMessage& event : injected_) Append(bytes, event);
      std::vector<int> none;
      Send(links_.front()->client, bytes, none);
    }
    injected_.clear();
    if (!links_.empty() && links_.front()->client < 0) {
      gone_requests_ = std::move(links_.front()->requests);
    }
    std::erase_if(links_, [](const auto& link) { return link->client < 0; });
    if (fds[1].revents) Accept();
  }
}

void WireProxy::Accept() {
  auto link = std::make_unique<Link>();
  link->client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (link->client < 0) return;
  link->server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = Address(compositor_socket_);
  if (link->server < 0 ||
      connect(link->server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return;  // the client sees its connection closed
  }
  links_.push_back(std::move(link));
}

bool WireProxy::Pass(Link& link, bool from_client) {
  Link::Way& way = from_client ? link.up : link.down;
  std::uint8_t buffer[65536];
  iovec io{buffer, sizeof buffer};
  alignas(cmsghdr) char control[CMSG_SPACE(kMaxFds * sizeof(int))];
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = recvmsg(from_client ? link.client : link.server, &message, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    const auto* data = reinterpret_cast<const int*>(CMSG_DATA(c));
    way.fds.insert(way.fds.end(), data, data + count);
  }
  way.bytes.insert(way.bytes.end(), buffer, buffer + n);

  // The whole messages, each as the wire has it: the object, then the size (header included)
  // in the upper half of a word and the opcode in the lower.
  std::vector<std::uint8_t> out;
  std::size_t at = 0;
  while (way.bytes.size() - at >= 8) {
    std::uint32_t header[2];
    std::memcpy(header, way.bytes.data() + at, sizeof header);
    const std::size_t size = header[1] >> 16;
    if (size < 8 || size % 4 != 0) return false;  // not a Wayland stream
    if (way.bytes.size() - at < size) break;
    WireMessage m{header[0], static_cast<std::uint16_t>(header[1] & 0xFFFF),
                  std::vector<std::uint32_t>((size - 8) / 4)};
    std::copy_n(way.bytes.data() + at + 8, size - 8,
                reinterpret_cast<std::uint8_t*>(m.args.data()));
    at += size;
    if (from_client) {
      link.Record(m);
      link.Learn(m);
      link.KeepTouch(m);
      if (m.object == 0) continue;  // dropped
    } else {
      if (link.OfOwnTouch(m)) continue;
      const auto it = link.interfaces.find(m.object);
      // wl_seat.capabilities as the compositor sends them.
      if (it != link.interfaces.end() && it->second == "wl_seat" && m.opcode == 0 &&
          !m.args.empty()) {
        link.compositor_touch = (m.args[0] & 4) != 0;
      }
      if (rewrite_) rewrite_(it == link.interfaces.end() ? "" : it->second, m);
      // wl_display.delete_id: the client may give the id to a new object now.
      if (m.object == 1 && m.opcode == 1 && !m.args.empty()) link.interfaces.erase(m.args[0]);
      if (m.object == 0) continue;  // dropped
    }
    Append(out, m);
  }
  way.bytes.erase(way.bytes.begin(), way.bytes.begin() + static_cast<std::ptrdiff_t>(at));
  // The descriptors go with the first bytes passed on after them, never after their message.
  const std::size_t held = way.fds.size();
  const bool sent = Send(from_client ? link.server : link.client, out, way.fds);
  if (from_client) link.fds_taken -= std::min(link.fds_taken, held - way.fds.size());
  return sent;
}

}  // namespace wl_test
