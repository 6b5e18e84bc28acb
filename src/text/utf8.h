// UTF-8, strictly: no overlong forms, no surrogates, nothing above U+10FFFF. The one decoder of
// the program, for checking stored text and for drawing and converting it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace text {

// Takes the code point at the front of text off it. A byte that starts no valid sequence is
// taken off alone and gives nothing; text must not be empty.
std::optional<char32_t> PopCodePoint(std::string_view& text);

bool IsValidUtf8(std::string_view s);
// cp must be a code point (not a surrogate, at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t cp);
// The longest start of s that is at most max_bytes long and does not end inside a character,
// for text cut to what a protocol carries.
std::string_view Prefix(std::string_view s, std::size_t max_bytes);

}  // namespace text
