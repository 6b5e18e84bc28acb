#include "font_loader.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "platform/fontconfig/fontconfig_setup.h"
#include "platform/widgets/look.h"

namespace platform::fontconfig {

namespace {

// The thread's stack. fontconfig's parser and matcher use a few tens of kilobytes of it; the
// default of 8 MiB would only take address space, which the room check counts.
constexpr std::size_t kStackBytes = 512 << 10;

// LeakSanitizer's switch for the allocations of the calling thread, there only in a build with
// it. fontconfig is left set up to the end, and holds a pattern's elements by an offset from the
// pattern, not a pointer: the checker would count them as lost though the configuration still
// reaches them.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

bool HasCacheDir(FcConfig* config) {
  FcStrList* dirs = FcConfigGetCacheDirs(config);
  const bool any = dirs != nullptr && FcStrListNext(dirs) != nullptr;
  if (dirs) FcStrListDone(dirs);
  return any;
}

// The configuration FcInit would make, from the same files and rules, made current. FcInit also
// parses every template in conf.avail, only to list their descriptions: no rule comes from
// them, and the captions wait for the configuration. Anything unusual, a file that does not
// load or no cache directory, goes FcInit's way with its fallbacks and warnings.
bool LoadConfiguration() {
  if (__lsan_disable) __lsan_disable();
  bool loaded = false;
  if (FcConfig* config = FcConfigCreate()) {
    loaded = FcConfigParseAndLoad(config, nullptr, FcTrue) && HasCacheDir(config) &&
             FcConfigBuildFonts(config) && FcConfigSetCurrent(config);
    FcConfigDestroy(config);  // the current configuration holds a reference of its own
  }
  loaded = loaded || FcInit();
  if (__lsan_enable) __lsan_enable();
  return loaded;
}

// Keeps the loader off the CPU the calling thread runs on: a thread woken where another of ours
// is running waits out that one's time slice, so a loader sharing the main thread's CPU stalls
// each round trip of setting up the connection and the first window. Set once the thread runs:
// an affinity in its attributes would hold it back until its creator had set it.
void KeepOffThisCpu(pthread_t thread) {
  const int cpu = sched_getcpu();
  cpu_set_t set;
  if (cpu < 0 || cpu >= CPU_SETSIZE || sched_getaffinity(0, sizeof set, &set) != 0 ||
      CPU_COUNT(&set) < 2) {
    return;
  }
  CPU_CLR(cpu, &set);
  pthread_setaffinity_np(thread, sizeof set, &set);
}

}  // namespace

Pattern PreparePattern(std::int64_t pixel_hundredths) {
  Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>(look::kFontPattern)));
  if (pattern && (!FcPatternAddDouble(pattern.get(), FC_PIXEL_SIZE,
                                      static_cast<double>(pixel_hundredths) / 100) ||
                  !FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern))) {
    pattern.reset();
  }
  return pattern;
}

// What the thread and the loader share: the loader's owner lets go of it when it stops waiting,
// the thread when it is done, whichever comes last freeing it.
struct FontLoader::Share {
  const bool match;
  std::atomic<std::int64_t> pixel_hundredths;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;  // under mutex
  std::optional<LoadedFont> font;

  Share(std::int64_t hundredths, bool match) : match(match), pixel_hundredths(hundredths) {}

  std::optional<LoadedFont> Load() {
    if (!LoadConfiguration()) return std::nullopt;
    LoadedFont font;
    if (const std::int64_t hundredths = pixel_hundredths; hundredths > 0) {
      font.prepared = PreparePattern(hundredths);
    }
    if (match && font.prepared) {
      FcDefaultSubstitute(font.prepared.get());
      FcResult result = FcResultNoMatch;
      const Pattern face(FcFontMatch(nullptr, font.prepared.get(), &result));
      FcChar8* file = nullptr;
      if (face && FcPatternGetString(face.get(), FC_FILE, 0, &file) == FcResultMatch) {
        font.file = reinterpret_cast<const char*>(file);
        FcPatternGetInteger(face.get(), FC_INDEX, 0, &font.index);
      }
      font.prepared.reset();
    }
    return font;
  }

  static void* Run(void* data) {
    const std::unique_ptr<std::shared_ptr<Share>> held(static_cast<std::shared_ptr<Share>*>(data));
    Share& share = **held;
    std::optional<LoadedFont> font = share.Load();
    {
      const std::lock_guard lock(share.mutex);
      share.font = std::move(font);
      share.done = true;
    }
    share.finished.notify_one();
    // The parser's buffers were freed into this thread's malloc arena, which no other thread
    // uses: its free pages go back now rather than staying resident to the end. (glibc trims
    // every arena in turn, the main thread's too, which holds little this early.)
    malloc_trim(0);
    return nullptr;
  }
};

FontLoader::FontLoader(std::int64_t pixel_hundredths, bool match) {
  // fontconfig does not survive running short of memory: without room, the fallback font serves.
  if (!RoomForFontconfig()) return;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return;
  pthread_attr_setstacksize(&attributes, kStackBytes);
  try {
    auto share = std::make_shared<Share>(pixel_hundredths, match);
    auto held = std::make_unique<std::shared_ptr<Share>>(share);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, &Share::Run, held.get()) == 0) {
      held.release();  // the thread's now
      // Detached only then, so that the handle is still the thread's, however soon it ends; the
      // result comes through the share, and nothing waits for the thread's end.
      KeepOffThisCpu(thread);
      pthread_detach(thread);
      share_ = std::move(share);
    }
  } catch (const std::bad_alloc&) {
    // No memory to spare for the thread: the fallback font serves.
  }
  pthread_attr_destroy(&attributes);
}

FontLoader::~FontLoader() {
  // What was loaded and never asked for.
  Finish(std::chrono::seconds(2));
}

void FontLoader::SetPixelSize(std::int64_t hundredths) {
  if (share_) share_->pixel_hundredths = hundredths;
}

std::optional<LoadedFont> FontLoader::Finish(std::chrono::milliseconds wait) {
  const std::shared_ptr<Share> share = std::exchange(share_, nullptr);
  if (!share) return std::nullopt;
  std::unique_lock lock(share->mutex);
  // Past the wait, the thread keeps the share to itself and ends on its own.
  if (!share->finished.wait_for(lock, wait, [&] { return share->done; })) return std::nullopt;
  loaded_ = share->font.has_value();
  return std::move(share->font);
}

void FontLoader::Unload() {
  if (!std::exchange(loaded_, false)) return;
  FcFini();
  // The configuration lived in the loader thread's malloc arena, where nothing else allocates.
  malloc_trim(0);
}

}  // namespace platform::fontconfig
