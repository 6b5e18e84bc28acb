// The stored description of a form as a tree: objects with named properties and child objects.
// Every reader and writer of the form stream works on this one type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace formstream {

struct Value {
  enum class Kind { kInteger, kString, kIdent, kFalse, kTrue, kSet, kList };
  Kind kind = Kind::kInteger;
  std::int64_t integer = 0;      // kInteger
  std::string text;              // kString (UTF-8) and kIdent
  std::vector<std::string> set;  // kSet: the member names
  std::vector<Value> list;       // kList
  bool operator==(const Value&) const = default;
};

// Where a property or object came from: its byte offset in a binary stream, or its line in the
// text form (0 when it was not parsed from text). Neither takes part in comparisons.
struct Property {
  std::string name;
  Value value;
  std::size_t offset = 0;  // of the property's name
  int line = 0;
  bool operator==(const Property& o) const { return name == o.name && value == o.value; }
};

struct Object {
  std::string class_name;
  std::string name;
  std::vector<Property> properties;  // in stream order
  std::vector<Object> children;      // in stream order
  std::size_t offset = 0;            // of the object's class name
  int line = 0;                      // of the "object" keyword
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

}  // namespace formstream
