// The names and text checks shared by every reader and writer of the form stream, and the one
// way a text from a stream is quoted in a message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "formstream/tree.h"
#include "text/escape.h"
#include "text/utf8.h"

namespace formstream {

// Objects and lists nested deeper than this are refused, so hostile input cannot exhaust the
// stack of the recursive reader, writer, parser or printer.
inline constexpr int kMaxDepth = 32;
inline constexpr std::size_t kMaxShortString = 255;
inline constexpr std::string_view kSignature = "TPF0";

bool IsIdentStart(char c);
bool IsIdentChar(char c);
bool IsIdentifier(std::string_view s);
// Identifiers joined by dots: property paths ("Font.Name") and references ("Form2.Menu1").
bool IsDottedName(std::string_view s);
bool IsAscii(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
// The words that open and close an object in the text form.
bool IsTextKeyword(std::string_view s);

// Names from the stream go into messages escaped; their strings are strict UTF-8.
using text::AppendUtf8;
using text::Escaped;
using text::IsValidUtf8;
using text::Quoted;

// How messages name an object: by its name, or by its class until it has one; escaped.
std::string ObjectLabel(const Object& object);
// "object Button1, property "Caption": " or "object Button1: ", for the start of a message.
std::string Context(const Object* object, const std::string* property);

}  // namespace formstream
