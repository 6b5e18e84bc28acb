#include "wl_buffer.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace platform::wayland {

namespace {

// A handful of boxes covers what a window changes between two frames (a button and the paint
// area); more would only make copying forward slower than copying a little extra.
constexpr std::size_t kMaxBoxes = 8;
// A soft limit on descriptors at least this leaves room for the first buffers made ahead.
constexpr rlim_t kPlentyOfDescriptors = 64;

// A memfd of size bytes whose size then cannot change, so that the compositor never sees it
// shrink under its mapping. -1 with errno when there is none.
int SealedMemory(std::size_t size) {
  // ftruncate past the file-size limit would end the program with SIGXFSZ.
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      size > limit.rlim_cur) {
    errno = EFBIG;
    return -1;
  }
  int fd = memfd_create("carpet-buffer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  // A kernel without sealing refuses the flag.
  if (fd < 0 && errno == EINVAL) fd = memfd_create("carpet-buffer", MFD_CLOEXEC);
  if (fd < 0) return -1;
  int error = 0;
  while (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) {
      error = errno;
      break;
    }
  }
  if (error != 0) {
    close(fd);
    errno = error;
    return -1;
  }
  // Refused where sealing is not allowed; the buffer works the same without.
  fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
  return fd;
}

std::size_t BytesOf(int width, int height) {
  return static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height);
}

}  // namespace

SharedMemory::SharedMemory(std::size_t size) {
  const int fd = SealedMemory(size);
  if (fd < 0) return;
  void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels == MAP_FAILED) {
    const int error = errno;
    close(fd);
    errno = error;
    return;
  }
  fd_ = fd;
  pixels_ = pixels;
  size_ = size;
}

SharedMemory::~SharedMemory() {
  Release();
}

void SharedMemory::Release() {
  if (pixels_) munmap(pixels_, size_);
  if (fd_ >= 0) close(fd_);
}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    pixels_ = std::exchange(other.pixels_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void SharedMemory::Touch(std::size_t begin, std::size_t end) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  auto* bytes = static_cast<volatile unsigned char*>(pixels_);
  for (std::size_t i = begin; i < std::min(end, size_); i += page) bytes[i] = 0;
}

void Region::Add(const TDeviceRect& box) {
  if (box.Empty()) return;
  for (const TDeviceRect& b : boxes_) {
    if (b.Contains(box)) return;
  }
  std::erase_if(boxes_, [&](const TDeviceRect& b) { return box.Contains(b); });
  boxes_.push_back(box);
  if (boxes_.size() <= kMaxBoxes) return;
  // The new box joins the one it adds the least area to.
  const TDeviceRect added = boxes_.back();
  boxes_.pop_back();
  auto best = boxes_.begin();
  std::int64_t least = INT64_MAX;
  for (auto it = boxes_.begin(); it != boxes_.end(); ++it) {
    const std::int64_t growth = it->Union(added).Area() - it->Area();
    if (growth < least) {
      least = growth;
      best = it;
    }
  }
  const TDeviceRect merged = best->Union(added);
  boxes_.erase(best);
  Add(merged);
}

std::int64_t Region::Area() const {
  std::int64_t area = 0;
  for (const TDeviceRect& b : boxes_) area += b.Area();
  return area;
}

void PixelView::Fill(const TDeviceRect& box, std::uint32_t argb) {
  const TDeviceRect b = box.Intersect(Bounds());
  if (b.Empty()) return;
  for (std::int64_t y = b.Top; y < b.Bottom; ++y) {
    std::fill(pixels + y * width + b.Left, pixels + y * width + b.Right, argb);
  }
}

void PixelView::CopyFrom(const PixelView& from, const Region& region) {
  if (from.pixels == pixels || from.width != width || from.height != height) return;
  for (const TDeviceRect& box : region.boxes()) {
    const TDeviceRect b = box.Intersect(Bounds());
    if (b.Empty()) continue;
    const auto count = static_cast<std::size_t>(b.Right - b.Left);
    for (std::int64_t y = b.Top; y < b.Bottom; ++y) {
      std::memcpy(pixels + y * width + b.Left, from.pixels + y * width + b.Left, count * 4);
    }
  }
}

// ---------------------------------------------------------------------------------------------

const wl_buffer_listener Buffer::kListener{
    .release = [](void* data, wl_buffer*) { static_cast<Buffer*>(data)->OnRelease(); },
};

void Buffer::OnRelease() {
  busy = false;
  // The chain may drop the buffer: nothing of it is touched after this.
  if (chain_) chain_->OnRelease(this);
}

std::unique_ptr<Buffer> Buffer::Create(wl_shm* shm, int width, int height, std::uint32_t format,
                                       BufferChain* chain, SharedMemory memory) {
  const std::size_t size = BytesOf(width, height);
  // A pool's size and a buffer's stride are 32-bit on the wire.
  if (width <= 0 || height <= 0 || size > 0x7FFFFFFF) {
    errno = ENOMEM;
    return nullptr;
  }
  if (memory.size() != size) memory = SharedMemory(size);
  if (memory.empty()) return nullptr;
  // Made in the compositor's events too, where nothing may be thrown.
  std::unique_ptr<Buffer> buffer;
  try {
    buffer.reset(new Buffer);
  } catch (const std::bad_alloc&) {
  }
  if (!buffer) {
    errno = ENOMEM;
    return nullptr;
  }
  wl_shm_pool* pool = wl_shm_create_pool(shm, memory.fd_, static_cast<std::int32_t>(size));
  buffer->buffer_ = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, format);
  wl_shm_pool_destroy(pool);
  // libwayland keeps a copy of the descriptor until it is sent.
  close(std::exchange(memory.fd_, -1));
  buffer->image_ = {static_cast<std::uint32_t*>(memory.pixels_), width, height};
  buffer->memory_ = std::move(memory);
  buffer->chain_ = chain;
  wl_buffer_add_listener(buffer->buffer_, &kListener, buffer.get());
  return buffer;
}

Buffer::~Buffer() {
  // Allowed while the compositor still holds it: the memory is never written again.
  if (buffer_) wl_buffer_destroy(buffer_);
}

// ---------------------------------------------------------------------------------------------

// The memory of a chain's first buffers, made while the compositor answers the first round
// trips. Most of the time goes to the kernel's faulting in the pages, 1,134 for a buffer of
// 601 x 483 and four times as many at scale 2, which threads with a small stack do side by side:
// one for each 2 MiB of a buffer, at most two to a buffer. Each buffer holds a descriptor until
// it is sent.
class BufferChain::Preparation {
 public:
  explicit Preparation(std::size_t size) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t slices = std::clamp<std::size_t>(size / kSlice, 1, kSlicesPerBuffer);
    const std::size_t slice = (size / slices + page - 1) / page * page;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return;
    pthread_attr_setstacksize(&attributes, kStack);
    const auto touch = [](void* data) -> void* {
      auto* job = static_cast<Job*>(data);
      job->memory->Touch(job->begin, job->end);
      return nullptr;
    };
    Job* job = jobs_.data();
    for (SharedMemory& memory : made_) {
      memory = SharedMemory(size);
      // The buffers are then made as they are needed.
      if (memory.empty()) break;
      for (std::size_t begin = 0; begin < size; begin += slice, ++job) {
        job->memory = &memory;
        job->begin = begin;
        job->end = std::min(size, begin + slice);
        job->started = pthread_create(&job->thread, &attributes, touch, job) == 0;
      }
    }
    pthread_attr_destroy(&attributes);
  }
  ~Preparation() { Join(); }
  Preparation(const Preparation&) = delete;
  Preparation& operator=(const Preparation&) = delete;

  // Waits for the threads, and moves what they made into to.
  void HandOver(std::array<SharedMemory, 2>& to) {
    Join();
    for (std::size_t i = 0; i < to.size(); ++i) to[i] = std::move(made_[i]);
  }

 private:
  static constexpr std::size_t kStack = 64 << 10;
  static constexpr std::size_t kSlice = 2 << 20;
  static constexpr std::size_t kSlicesPerBuffer = 2;
  struct Job {
    SharedMemory* memory = nullptr;
    std::size_t begin = 0, end = 0;
    pthread_t thread{};
    bool started = false;
  };

  void Join() {
    for (Job& job : jobs_) {
      if (std::exchange(job.started, false)) pthread_join(job.thread, nullptr);
    }
  }

  std::array<SharedMemory, 2> made_;
  std::array<Job, 2 * kSlicesPerBuffer> jobs_;
};

BufferChain::BufferChain(wl_shm* shm) : shm_(shm) {}

BufferChain::~BufferChain() = default;

void BufferChain::Prepare(int width, int height) {
  // Under a tight limit on descriptors the buffers are made as they are needed, one at a time.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < kPlentyOfDescriptors) return;
  const std::size_t size = BytesOf(width, height);
  if (width <= 0 || height <= 0 || size > 0x7FFFFFFF) return;
  try {
    preparation_ = std::make_unique<Preparation>(size);
  } catch (const std::bad_alloc&) {
  }
}

std::unique_ptr<Buffer> BufferChain::NewBuffer() {
  SharedMemory memory;
  for (SharedMemory& prepared : prepared_) {
    if (!prepared.empty()) {
      memory = std::move(prepared);
      break;
    }
  }
  return Buffer::Create(shm_, width_, height_, WL_SHM_FORMAT_XRGB8888, this, std::move(memory));
}

bool BufferChain::Reset(int width, int height) {
  Clear();
  width_ = width;
  height_ = height;
  if (preparation_) {
    // Of another size, it is dropped.
    preparation_->HandOver(prepared_);
    preparation_.reset();
    for (SharedMemory& memory : prepared_) {
      if (memory.size() != BytesOf(width, height)) memory = SharedMemory();
    }
  }
  std::unique_ptr<Buffer> buffer = NewBuffer();
  if (!buffer) {
    width_ = height_ = 0;
    return false;
  }
  front_buffer_ = buffer.get();
  buffers_.push_back(std::move(buffer));
  pending_.Add(front_buffer_->image().Bounds());
  return true;
}

void BufferChain::Clear() {
  for (std::unique_ptr<Buffer>& buffer : buffers_) {
    // The one on the screen stays until the compositor has something else to show.
    if (buffer.get() == shown_ && buffer->busy) retired_ = std::move(buffer);
  }
  buffers_.clear();
  if (shown_ != retired_.get()) shown_ = nullptr;
  front_buffer_ = nullptr;
  front_private_ = false;
  std::vector<std::uint32_t>().swap(private_pixels_);
  private_ = {};
  private_stale_.Clear();
  pending_.Clear();
  prepared_ = {};
  width_ = height_ = 0;
}

Buffer* BufferChain::FreeBuffer() {
  Buffer* best = nullptr;
  for (const std::unique_ptr<Buffer>& buffer : buffers_) {
    if (buffer->busy || (!front_private_ && buffer.get() == front_buffer_)) continue;
    if (!best || buffer->stale.Area() < best->stale.Area()) best = buffer.get();
  }
  if (best || buffers_.size() + (retired_ ? 1 : 0) >= kMaxBuffers) return best;
  std::unique_ptr<Buffer> buffer = NewBuffer();
  if (!buffer) return nullptr;
  buffer->stale.Add(buffer->image().Bounds());
  buffers_.push_back(std::move(buffer));
  return buffers_.back().get();
}

void BufferChain::MoveFront(PixelView& to, Region& stale) {
  to.CopyFrom(front_private_ ? private_ : front_buffer_->image(), stale);
  stale.Clear();
}

PixelView* BufferChain::Writable() {
  if (front_private_) return &private_;
  if (!front_buffer_) return nullptr;
  if (!front_buffer_->busy) return &front_buffer_->image();
  // The compositor may be reading the front buffer: the picture moves on before it changes.
  if (Buffer* next = FreeBuffer()) {
    MoveFront(next->image(), next->stale);
    front_buffer_ = next;
    return &next->image();
  }
  if (private_pixels_.empty()) {
    try {
      private_pixels_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    private_ = {private_pixels_.data(), width_, height_};
    private_stale_.Add(private_.Bounds());
  }
  MoveFront(private_, private_stale_);
  front_private_ = true;
  return &private_;
}

void BufferChain::Damage(const TDeviceRect& box) {
  const TDeviceRect b = box.Intersect({0, 0, width_, height_});
  if (b.Empty()) return;
  for (const std::unique_ptr<Buffer>& buffer : buffers_) {
    if (front_private_ || buffer.get() != front_buffer_) buffer->stale.Add(b);
  }
  if (!front_private_ && !private_pixels_.empty()) private_stale_.Add(b);
  pending_.Add(b);
}

Buffer* BufferChain::Present(Region& damage) {
  if (front_private_) {
    Buffer* next = FreeBuffer();
    if (!next) return nullptr;
    MoveFront(next->image(), next->stale);
    front_buffer_ = next;
    front_private_ = false;
  }
  if (!front_buffer_) return nullptr;
  damage = std::move(pending_);
  pending_.Clear();
  front_buffer_->busy = true;
  shown_ = front_buffer_;
  return front_buffer_;
}

void BufferChain::OnRelease(Buffer* buffer) {
  if (buffer != retired_.get()) return;
  if (shown_ == buffer) shown_ = nullptr;
  retired_.reset();
}

}  // namespace platform::wayland
