/*
 * Turns the loosely typed values of a stored form's properties into C++ integers, strings and
 * event handlers. Each reader checks the value's kind first, then returns the result or throws
 * EStoredForm through Fail. FailStream throws the same error for a problem with an object as a
 * whole.
 */
#include "forms/property_reader.h"

#include <limits>

#include "formstream/names.h"

namespace {

// " at offset N" for a binary stream; a text form's line goes with the error instead.
std::string Where(int line, std::size_t offset) {
  return line > 0 ? std::string() : " at offset " + std::to_string(offset);
}

}  // namespace

void FailStream(const formstream::Object& object, std::string_view what) {
  throw EStoredForm("stored form: " + formstream::Context(&object, nullptr) + std::string(what) +
                        Where(object.line, object.offset),
                    object.line);
}

void TPropertyReader::Fail(const formstream::Property& property, std::string_view what) const {
  throw EStoredForm("stored form: " + formstream::Context(&object_, &property.name) +
                        std::string(what) + Where(property.line, property.offset),
                    property.line);
}

std::int32_t TPropertyReader::Integer(const formstream::Property& property) const {
  const formstream::Value& v = property.value;
  if (v.kind != formstream::Value::Kind::kInteger) Fail(property, "an integer was expected");
  // Must precede the cast, which would wrap 2147483648 to a negative number.
  if (v.integer < std::numeric_limits<std::int32_t>::min() ||
      v.integer > std::numeric_limits<std::int32_t>::max()) {
    Fail(property, "the integer is out of range");
  }
  return static_cast<std::int32_t>(v.integer);
}

std::string TPropertyReader::String(const formstream::Property& property) const {
  if (property.value.kind != formstream::Value::Kind::kString) {
    Fail(property, "a string was expected");
  }
  return property.value.text;
}

TNotifyEvent TPropertyReader::Method(const formstream::Property& property) const {
  if (property.value.kind != formstream::Value::Kind::kIdent) {
    Fail(property, "a method name was expected");
  }
  // Names match exactly, case included, and the first match wins. A handler made by
  // PublishedMethod refers to the instance, which must outlive it.
  for (const TPublishedMethod& method : published_.Methods) {
    if (method.Name == property.value.text) return method.Bind(instance_);
  }
  Fail(property, "the form has no published method " + formstream::Quoted(property.value.text));
}
