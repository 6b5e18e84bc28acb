/*
 * Walks a tree and throws at the first thing that the chosen output form could not carry.
 * WriteBinary and PrintText call CheckTree before producing anything, and their own code has no
 * checks, so a limit changed in a reader or writer has to be matched here. CheckObject covers the
 * names and recurses into children, CheckValue covers the values, and both keep object_ and
 * property_ current for the message.
 */
#include "formstream/tree_check.h"

#include <limits>
#include <string>

#include "formstream/names.h"

namespace formstream {
namespace {

class TreeChecker {
 public:
  TreeChecker(std::string_view prefix, bool for_text) : prefix_(prefix), for_text_(for_text) {}

  void CheckObject(const Object& object, int depth) {
    object_ = &object;
    // After a parent's properties have been checked, property_ still points at the last of them;
    // without this reset, a child's error would name it.
    property_ = nullptr;
    if (depth > kMaxDepth) Fail("objects nested deeper than " + std::to_string(kMaxDepth));
    // Names have a one-byte length in the binary form, so 255 bytes is the limit even for a valid
    // identifier.
    if (!IsIdentifier(object.class_name) || object.class_name.size() > kMaxShortString) {
      Fail("class name " + Quoted(object.class_name) + " is not an identifier");
    }
    if (!object.name.empty() &&
        (!IsIdentifier(object.name) || object.name.size() > kMaxShortString)) {
      Fail("object name " + Quoted(object.name) + " is not an identifier");
    }
    for (const Property& p : object.properties) {
      property_ = &p.name;
      if (!IsDottedName(p.name) || p.name.size() > kMaxShortString) {
        // The message leaves out the name because Context already quotes it.
        Fail("property name is not an identifier");
      }
      // Only property names need this test. Object and class names follow "object" or a colon,
      // where the parser accepts any identifier, but a property called "end" would close its
      // object.
      if (for_text_ && IsTextKeyword(p.name)) {
        Fail("property name is a keyword of the text form");
      }
      CheckValue(p.value, depth);
    }
    for (const Object& child : object.children) {
      CheckObject(child, depth + 1);
      object_ = &object;
    }
  }

 private:
  void CheckValue(const Value& v, int depth) {
    switch (v.kind) {
      case Value::Kind::kInteger:
        // The field has 64 bits, while both stored forms are limited to 32.
        if (v.integer < std::numeric_limits<std::int32_t>::min() ||
            v.integer > std::numeric_limits<std::int32_t>::max()) {
          Fail("integer " + std::to_string(v.integer) + " does not fit in 32 bits");
        }
        break;
      case Value::Kind::kString:
        if (!IsValidUtf8(v.text)) Fail("string is not valid UTF-8");
        // The binary form has at most four bytes for the length.
        if (v.text.size() > std::numeric_limits<std::uint32_t>::max()) Fail("string too long");
        break;
      case Value::Kind::kIdent:
        if (!IsDottedName(v.text) || v.text.size() > kMaxShortString) {
          Fail("malformed identifier " + Quoted(v.text));
        }
        // The text form reads True and False back as booleans.
        if (for_text_ && (EqualsNoCase(v.text, "true") || EqualsNoCase(v.text, "false"))) {
          Fail("identifier " + Quoted(v.text) + " would read back as a boolean");
        }
        if (for_text_ && IsTextKeyword(v.text)) {
          Fail("identifier " + Quoted(v.text) + " is a keyword of the text form");
        }
        break;
      case Value::Kind::kFalse:
      case Value::Kind::kTrue:
        break;
      case Value::Kind::kSet:
        for (const std::string& member : v.set) {
          // An empty member would also end the set early in the binary form. Keywords are fine
          // here, since the parser takes any identifier between the brackets.
          if (!IsIdentifier(member) || member.size() > kMaxShortString) {
            Fail("set member " + Quoted(member) + " is not an identifier");
          }
        }
        break;
      case Value::Kind::kList:
        // Counts as the readers do: a list is one level below the object or list that holds it.
        if (depth + 1 > kMaxDepth) Fail("lists nested deeper than " + std::to_string(kMaxDepth));
        for (const Value& item : v.list) CheckValue(item, depth + 1);
        break;
      default:
        // Catches a kind outside the enumeration, for which the writer and printer would output no
        // value at all.
        Fail("unknown value kind");
    }
  }

  [[noreturn]] void Fail(const std::string& what) {
    throw FormStreamError(prefix_ + Context(object_, property_) + what);
  }

  std::string prefix_;
  bool for_text_;
  const Object* object_ = nullptr;
  const std::string* property_ = nullptr;
};

}  // namespace

void CheckTree(const Object& root, std::string_view prefix, bool for_text) {
  // The root counts as depth 1, as it does in both readers, so all of them stop at the same level.
  TreeChecker(prefix, for_text).CheckObject(root, 1);
}

}  // namespace formstream
