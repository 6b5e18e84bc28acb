// The pixels of our windows: shared-memory buffers the compositor reads, and the chain of them
// that one window draws into.
//
// The program draws whenever it likes ("figures go straight to the window"), not when the
// compositor asks for a frame, so drawing can never wait for a buffer. The picture lives in the
// chain's front image, which is always safe to write:
//  - a buffer the compositor does not hold is drawn into directly;
//  - once the front buffer has been committed (the compositor may read it until it releases it),
//    the next drawing first moves the picture to a free buffer, copying into it only what has
//    changed since that buffer last held the picture: each buffer keeps that region, the damage
//    of every frame after its own (buffer age, as foot does it);
//  - when the compositor holds every buffer and the chain has its three, no new buffer is made:
//    the picture moves to a private image of ours, drawing goes on there, and the change waits as
//    pending damage; the next commit after a release copies it into the released buffer.
// So a window has at most three buffers plus one private image, however long the compositor
// keeps them, and the event loop never waits for a release. A new size drops the chain but for
// the buffer on the screen, which stays until the compositor lets go of it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "paint/device_context.h"
#include "wl_library.h"

namespace platform::wayland {

// A few boxes: what changed. Past a handful, boxes merge, so it may cover a little more.
class Region {
 public:
  void Add(const TDeviceRect& box);
  void Clear() { boxes_.clear(); }
  bool Empty() const { return boxes_.empty(); }
  std::int64_t Area() const;  // counting overlaps twice
  const std::vector<TDeviceRect>& boxes() const { return boxes_; }

 private:
  std::vector<TDeviceRect> boxes_;
};

// Pixels 0xAARRGGBB, rows top to bottom, as WL_SHM_FORMAT_XRGB8888 and ARGB8888 lay them out.
struct PixelView {
  std::uint32_t* pixels = nullptr;
  int width = 0, height = 0;
  void Fill(const TDeviceRect& box, std::uint32_t argb);
  // The region's pixels from another image of the same size.
  void CopyFrom(const PixelView& from, const Region& region);
  TDeviceRect Bounds() const { return {0, 0, width, height}; }
};

class BufferChain;

// The memory of one buffer: a sealed memfd and its mapping, until a buffer takes them.
class SharedMemory {
 public:
  SharedMemory() = default;
  // size bytes; empty when they cannot be had, with errno telling why (EFBIG past a file-size
  // limit).
  explicit SharedMemory(std::size_t size);
  ~SharedMemory();
  SharedMemory(SharedMemory&& other) noexcept { *this = std::move(other); }
  SharedMemory& operator=(SharedMemory&& other) noexcept;

  bool empty() const { return pixels_ == nullptr; }
  std::size_t size() const { return size_; }
  // Writes to every page from byte begin up to end, which the first writes to a fresh mapping
  // otherwise fault in one by one.
  void Touch(std::size_t begin, std::size_t end);

 private:
  friend class Buffer;
  void Release();
  int fd_ = -1;
  void* pixels_ = nullptr;
  std::size_t size_ = 0;
};

// A wl_buffer over a sealed memfd of its own, with the compositor's hold on it.
class Buffer {
 public:
  // Over memory when it is given and of the buffer's size, else over new memory. Nothing when
  // the memory cannot be had, with errno telling why (EFBIG past a file-size limit).
  static std::unique_ptr<Buffer> Create(wl_shm* shm, int width, int height,
                                        std::uint32_t format = WL_SHM_FORMAT_XRGB8888,
                                        BufferChain* chain = nullptr, SharedMemory memory = {});
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  wl_buffer* handle() const { return buffer_; }
  PixelView& image() { return image_; }
  // Attached and committed, and not yet released: the compositor may still read it.
  bool busy = false;
  // What has changed in the picture since this buffer last held it.
  Region stale;

 private:
  Buffer() = default;
  static const wl_buffer_listener kListener;
  void OnRelease();

  wl_buffer* buffer_ = nullptr;
  SharedMemory memory_;
  PixelView image_;
  BufferChain* chain_ = nullptr;
};

class BufferChain {
 public:
  // At most this many buffers: the one drawn into, the one on the screen, and one the
  // compositor has yet to release.
  static constexpr std::size_t kMaxBuffers = 3;

  explicit BufferChain(wl_shm* shm);
  ~BufferChain();
  BufferChain(const BufferChain&) = delete;
  BufferChain& operator=(const BufferChain&) = delete;

  // Starts making the memory of the first two buffers at a size in device pixels, on a thread
  // of its own, while the compositor is busy answering: the first Reset at that size takes it.
  void Prepare(int width, int height);
  // Starts afresh at a size in device pixels with one new buffer, whose content the caller
  // paints. False when it cannot be made (errno tells why); the chain is then empty.
  bool Reset(int width, int height);
  // Drops every buffer but the one on the screen.
  void Clear();

  // The front image, safe to draw into now; null before the first Reset, or when no memory can
  // be had for the picture.
  PixelView* Writable();
  // Device pixels changed in the front image, to be sent with the next buffer.
  void Damage(const TDeviceRect& box);
  // The front buffer to attach now with the damage since the last one, which it hands over;
  // null while the compositor holds every buffer (the change waits for a release).
  Buffer* Present(Region& damage);

  // From the buffers' listener.
  void OnRelease(Buffer* buffer);

 private:
  // A buffer the compositor does not hold, other than the front one, the least stale first; a
  // new one while there are fewer than kMaxBuffers.
  Buffer* FreeBuffer();
  // A new buffer of the chain's size, over prepared memory while there is some.
  std::unique_ptr<Buffer> NewBuffer();
  // Moves the picture into to, which held it at some time before (or never).
  void MoveFront(PixelView& to, Region& stale);
  void Drop(std::unique_ptr<Buffer>& buffer);

  class Preparation;

  wl_shm* shm_;
  std::unique_ptr<Preparation> preparation_;
  std::array<SharedMemory, 2> prepared_;  // of the chain's size, for its next buffers
  int width_ = 0, height_ = 0;
  std::vector<std::unique_ptr<Buffer>> buffers_;  // of the current size
  std::unique_ptr<Buffer> retired_;               // of an older size, still on the screen
  Buffer* shown_ = nullptr;                       // the last one committed
  Buffer* front_buffer_ = nullptr;                // where the picture is, or
  bool front_private_ = false;                    // in the private image
  std::vector<std::uint32_t> private_pixels_;
  PixelView private_;
  Region private_stale_;
  Region pending_;  // damage not yet sent
};

}  // namespace platform::wayland
