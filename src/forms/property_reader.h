// The typed reading of the property values of a stored form, with errors that name the object,
// the property and where it stands: the byte offset in a binary stream, the line in a text form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "forms/components.h"
#include "forms/published.h"
#include "formstream/tree.h"

// A stored form that does not fit the classes it names. Line is the line of the text form the
// offending object or property came from, 0 for a binary stream (what() then gives the offset).
class EStoredForm : public Exception {
 public:
  EStoredForm(const std::string& message, int line) : Exception(message), Line(line) {}
  int Line;
};

class TPropertyReader {
 public:
  // Reads the properties of object; event properties are bound to the published methods of
  // instance, an object of the class that published describes.
  TPropertyReader(const TPublishedTable& published, TComponent& instance,
                  const formstream::Object& object)
      : published_(published), instance_(instance), object_(object) {}

  std::int32_t Integer(const formstream::Property& property) const;
  std::string String(const formstream::Property& property) const;
  // The published method that an event property names.
  TNotifyEvent Method(const formstream::Property& property) const;

  [[noreturn]] void Fail(const formstream::Property& property, std::string_view what) const;

 private:
  const TPublishedTable& published_;
  TComponent& instance_;
  const formstream::Object& object_;
};

// Raises the error for a problem with object, in the stored form's words.
[[noreturn]] void FailStream(const formstream::Object& object, std::string_view what);
