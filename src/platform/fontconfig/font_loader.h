// The one loader of the user's font configuration for the Linux back ends: it loads it on a thread
// of its own, started first thing when a back end opens, and hands over what the back end needs
// of it for the captions' font as plain data.
#pragma once

#include <fontconfig/fontconfig.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::fontconfig {

struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// The captions' font name (look::kFontPattern) at a pixel size, in hundredths of a pixel, parsed
// and rewritten by the configuration's pattern rules: what Xft does first on opening a font by
// that name. Null when that fails.
Pattern PreparePattern(std::int64_t pixel_hundredths);

// The captions' font as the user's configuration has it, once it is loaded and current.
struct LoadedFont {
  // The font's pattern at the pixel size told, rewritten by the configuration's pattern rules,
  // for a back end that completes the match itself (Xft adds its defaults for the display
  // first). Null when no size was told in time, the rules failed, or the loader matched it.
  Pattern prepared;
  // When the loader matches: the face the configuration gives for that pattern with
  // fontconfig's own defaults, its file (empty when nothing matched) and its index in the file.
  std::string file;
  int index = 0;
};

// Starts loading the configuration on a thread of its own when there is room for fontconfig and
// a thread to spare. Its owner (a back end's connection) takes the result once with Finish.
//
// A load that takes longer than the owner waits is left running: the thread keeps what it shares
// with the loader, and fontconfig is never torn down under it, as only Unload tears it down, and
// only after a Finish that found the thread done.
class FontLoader {
 public:
  // pixel_hundredths is the font's pixel size in hundredths, 0 until SetPixelSize tells it;
  // match: the loader matches the face itself, for a back end that opens it with FreeType.
  FontLoader(std::int64_t pixel_hundredths, bool match);
  // Waits a short while for a thread still running, and leaves it running past that.
  ~FontLoader();
  FontLoader(const FontLoader&) = delete;
  FontLoader& operator=(const FontLoader&) = delete;

  // The pixel size of the prepared pattern, in hundredths, for a back end that learns its scale
  // while the configuration loads (long before the thread asks for it). Without it no pattern
  // is prepared.
  void SetPixelSize(std::int64_t hundredths);

  // Waits at most wait for the thread, once. The font when the configuration loaded and is
  // current, so that fontconfig can be asked further on the calling thread; nullopt when there
  // is none (it failed, or no room or thread for it) or it is still loading: the back end's own
  // fallback font serves then.
  std::optional<LoadedFont> Finish(std::chrono::milliseconds wait);

  // Whether Finish is still to be asked.
  bool waiting() const { return share_ != nullptr; }
  // Whether a configuration was loaded and made current by an earlier Finish.
  bool loaded() const { return loaded_; }

  // Tears fontconfig down once the loaded configuration has no further use: for a back end that
  // asks fontconfig nothing after Finish, in a process where nothing else holds it. A library
  // that asks it later sets it up anew.
  void Unload();

 private:
  struct Share;
  std::shared_ptr<Share> share_;  // while the thread is there to be waited for
  bool loaded_ = false;
};

}  // namespace platform::fontconfig
