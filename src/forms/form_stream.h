// The stored description of a form: a tree of objects with named properties, read from and
// written to the binary form stream ("TPF0") and a readable text form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace formstream {

struct Value {
  enum class Kind { kInteger, kString, kIdent, kFalse, kTrue, kSet, kList };
  Kind kind = Kind::kInteger;
  std::int64_t integer = 0;         // kInteger
  std::string text;                 // kString (UTF-8) and kIdent
  std::vector<std::string> set;     // kSet: the member names
  std::vector<Value> list;          // kList
  bool operator==(const Value&) const = default;
};

struct Property {
  std::string name;
  Value value;
  std::size_t offset = 0;  // byte offset of the property's name in the binary stream
  bool operator==(const Property& o) const { return name == o.name && value == o.value; }
};

struct Object {
  std::string class_name;
  std::string name;
  std::vector<Property> properties;  // in stream order
  std::vector<Object> children;      // in stream order
  std::size_t offset = 0;            // byte offset of the object's class name
  bool operator==(const Object& o) const {
    return class_name == o.class_name && name == o.name && properties == o.properties &&
           children == o.children;
  }
};

// Every malformed input is reported with this; what() names the object, the property (where
// there is one) and the byte offset or text line.
class FormStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Binary form stream: "TPF0", then the root object.
Object ReadBinary(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> WriteBinary(const Object& root);

// Text form ("object Form1: TForm1 ... end").
Object ParseText(std::string_view text);
std::string PrintText(const Object& root);

}  // namespace formstream
