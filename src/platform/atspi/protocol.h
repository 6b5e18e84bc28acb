// The names and numbers of the AT-SPI protocol that the bridge uses: object paths, roles, states,
// coordinate kinds and text boundaries, with the values at-spi2-core's D-Bus interfaces use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::atspi {

inline constexpr char kTreePrefix[] = "/org/a11y/atspi/accessible";
inline constexpr char kRootPath[] = "/org/a11y/atspi/accessible/root";
inline constexpr char kCachePath[] = "/org/a11y/atspi/cache";
inline constexpr char kNullPath[] = "/org/a11y/atspi/null";

enum class Role : std::uint32_t {
  kAlert = 2,
  kFrame = 23,
  kLabel = 29,
  kPushButton = 43,
  kApplication = 75,
};

enum class State : std::uint32_t {
  kActive = 1,
  kEnabled = 8,
  kFocusable = 11,
  kFocused = 12,
  kModal = 16,
  kResizable = 21,
  kSensitive = 24,
  kShowing = 25,
  kVisible = 30,
};

enum class CoordType : std::uint32_t { kScreen = 0, kWindow = 1, kParent = 2 };

enum class Layer : std::uint32_t { kWidget = 3, kWindow = 7 };

// How much text a text query is about.
enum class Granularity : std::uint32_t { kChar, kWord, kSentence, kLine, kParagraph };
// The older form of the same, by boundary.
enum class Boundary : std::uint32_t {
  kChar,
  kWordStart,
  kWordEnd,
  kSentenceStart,
  kSentenceEnd,
  kLineStart,
  kLineEnd,
};

// D-Bus carries only valid UTF-8: text from elsewhere with each invalid byte as U+FFFD.
std::string ValidText(std::string_view text);

}  // namespace platform::atspi
