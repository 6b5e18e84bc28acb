// Applies a stored form to a form object: the typed reading of property values, with errors
// that name the object, the property and the byte offset.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "forms/components.h"
#include "formstream/tree.h"

class TForm;

class TPropertyReader {
 public:
  TPropertyReader(TForm& form, const formstream::Object& object) : form_(form), object_(object) {}

  std::int32_t Integer(const formstream::Property& property);
  std::string String(const formstream::Property& property);
  // The published method of the form that an event property names.
  TNotifyEvent Method(const formstream::Property& property);

  [[noreturn]] void Fail(const formstream::Property& property, std::string_view what) const;

 private:
  TForm& form_;
  const formstream::Object& object_;
};

// Raises the layer's error for a problem with object at offset, in the stored form's words.
[[noreturn]] void FailStream(const formstream::Object& object, std::string_view what);
