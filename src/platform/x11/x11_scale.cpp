// The scale of our windows, from the environment or the screen's resources.
#include "x11_scale.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "text/escape.h"

namespace platform::x11 {

namespace {

// Turns text from an environment variable or an X resource string into a scale made of whole
// quarters. Both paths arrive at an integer count of quarters and multiply it by kQuarter last, so
// no result falls between steps. They differ on bad input: a malformed variable throws, while an
// unusable resource yields 1.
constexpr std::int32_t kQuarter = TScale::kDenominator / 4;

// "8", "1.5", "1.25" or "1.50" as quarters; nothing for anything else, signs and spaces included.
std::optional<std::int32_t> Quarters(std::string_view text) {
  const auto point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == text.npos ? "" : text.substr(point + 1);
  const auto digits = [](std::string_view s, std::size_t most) {
    return !s.empty() && s.size() <= most && s.find_first_not_of("0123456789") == s.npos;
  };
  // A point needs digits on both sides, so "2." and ".5" are refused.
  if (!digits(whole, 1) || (point != text.npos && !digits(fraction, 2))) return std::nullopt;
  std::int32_t hundredths = (whole[0] - '0') * 100;
  if (!fraction.empty()) hundredths += (fraction[0] - '0') * 10;
  if (fraction.size() > 1) hundredths += fraction[1] - '0';
  // "1.5" makes 150, hence 6 quarters; "1.3" makes 130, which leaves 5 and is refused.
  if (hundredths % 25 != 0) return std::nullopt;
  return hundredths / 25;
}

}  // namespace

std::optional<TScale> ScaleFromEnvironment() {
  const char* value = std::getenv("CARPET_SCALE");
  if (value == nullptr || *value == '\0') return std::nullopt;
  const std::string_view text = value;
  const std::optional<std::int32_t> quarters = Quarters(text);
  // "0.75" parses as 3 quarters and is refused here.
  if (!quarters || *quarters < 4 || *quarters > 4 * TScale::kMaxWhole) {
    static_assert(TScale::kMaxWhole == 8, "the message names the largest scale");
    throw std::runtime_error("CARPET_SCALE " + text::Quoted(text) +
                             " is not a scale from 1 to 8 in steps of 0.25");
  }
  return TScale::In120ths(*quarters * kQuarter);
}

TScale ScaleFromResources(const char* resources) {
  if (resources == nullptr) return 1;
  XrmInitialize();
  const XrmDatabase database = XrmGetStringDatabase(resources);
  if (database == nullptr) return 1;
  char* type = nullptr;
  XrmValue value{};
  double dpi = 0;
  if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
    char* end = nullptr;
    dpi = std::strtod(value.addr, &end);
    if (end == value.addr) dpi = 0;
  }
  // The value's bytes belong to the database, so the number is parsed before this.
  XrmDestroyDatabase(database);
  if (!(dpi > 0)) return 1;  // also NaN
  // A quarter is 24 dpi; halves round up, as dpi is positive.
  const double quarters = std::min(dpi, 96.0 * TScale::kMaxWhole) / 24.0 + 0.5;
  // The cast truncates: 108 dpi gives 4.5 + 0.5 = 5 quarters, or 1.25.
  return TScale::In120ths(static_cast<std::int64_t>(quarters) * kQuarter);
}

}  // namespace platform::x11
