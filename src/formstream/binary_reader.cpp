/*
 * Builds an Object tree from a byte stream in one forward pass over a single cursor, pos_. Read
 * checks the signature and the root's class name, then ReadObjectBody reads the rest of an object,
 * calling ReadValue for its properties and itself for its children. All lengths and tags come from
 * the input, so nothing is copied before Take has checked that the bytes are there. object_ and
 * property_ point into the tree under construction and have to follow the cursor, because Fail
 * builds its message from them.
 */
#include "formstream/binary_reader.h"

#include <string>
#include <string_view>
#include <utility>

#include "formstream/binary_tags.h"
#include "formstream/names.h"

namespace formstream {
namespace {

// Every byte is read through Take(), the one bounds check.
class BinaryReader {
 public:
  explicit BinaryReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  Object Read() {
    std::string_view signature = Take(kSignature.size(), "signature", 0);
    if (signature != kSignature) Fail("bad signature (not a form stream)", 0);
    Object root;
    std::size_t start = pos_;
    root.class_name = ShortString("class name");
    // An empty class name is what ends a list of children, so the root, which is in no list,
    // cannot have one.
    if (root.class_name.empty()) Fail("empty class name", start);
    ReadObjectBody(root, start, 1);
    // The root must use up the whole input; leftover bytes are an error, not a second object.
    if (pos_ != bytes_.size()) {
      object_ = &root;
      Fail(std::to_string(bytes_.size() - pos_) + " bytes after the root object", pos_);
    }
    return root;
  }

 private:
  // Reads the rest of an object whose class name (at `start`) has been read.
  void ReadObjectBody(Object& object, std::size_t start, int depth) {
    object_ = &object;
    property_ = nullptr;
    object.offset = start;
    // Checked after object_ is set, so the message names this object, by its class since its name
    // is not read yet.
    if (depth > kMaxDepth) Fail("objects nested deeper than " + std::to_string(kMaxDepth), start);
    if (!IsIdentifier(object.class_name)) {
      Fail("class name " + Quoted(object.class_name) + " is not an identifier", start);
    }
    std::size_t name_start = pos_;
    object.name = ShortString("object name");
    if (!object.name.empty() && !IsIdentifier(object.name)) {
      Fail("object name " + Quoted(object.name) + " is not an identifier", name_start);
    }

    // Properties have no count in front: a zero length byte, read as an empty name, ends them.
    for (;;) {
      std::size_t prop_start = pos_;
      std::string name = ShortString("property name");
      if (name.empty()) break;
      if (!IsDottedName(name)) {
        Fail("property name " + Quoted(name) + " is not an identifier", prop_start);
      }
      // The property joins the tree before its value is read, so that property_ can point at its
      // stored name. The reference stays valid because nothing else is added to this vector until
      // the value is complete.
      Property& p = object.properties.emplace_back();
      p.name = std::move(name);
      p.offset = prop_start;
      property_ = &p.name;
      p.value = ReadValue(depth);
      property_ = nullptr;
    }

    // Children end the same way, with an empty class name. That is why the class name is read here
    // and not in ReadObjectBody.
    for (;;) {
      std::size_t child_start = pos_;
      std::string class_name = ShortString("child class name");
      if (class_name.empty()) break;
      Object& child = object.children.emplace_back();
      child.class_name = std::move(class_name);
      ReadObjectBody(child, child_start, depth + 1);
      // The recursive call left object_ at the child or its class name check would blame the wrong
      // object; later errors belong to this one again.
      object_ = &object;
    }
  }

  // depth is that of the enclosing object or list, so objects and lists share one limit. A
  // property of an object at depth 32 can hold no list, since 32 + 1 exceeds kMaxDepth.
  Value ReadValue(int depth) {
    std::size_t start = pos_;
    Value v;
    std::uint8_t tag = Byte("value tag", start);
    switch (tag) {
      case kTagList:
        v.kind = Value::Kind::kList;
        if (depth + 1 > kMaxDepth) {
          Fail("lists nested deeper than " + std::to_string(kMaxDepth), start);
        }
        for (;;) {
          // Peek leaves the tag unread, because ReadValue must read it itself when it starts
          // another item.
          if (Peek("list", start) == kTagEndOfList) {
            ++pos_;
            break;
          }
          v.list.push_back(ReadValue(depth + 1));
        }
        break;
      case kTagInt8:
        // The narrowing cast restores the sign: byte FF arrives as 255 and becomes -1. The kind is
        // already kInteger by default.
        v.integer = static_cast<std::int8_t>(Unsigned(1, "int8", start));
        break;
      case kTagInt16:
        v.integer = static_cast<std::int16_t>(Unsigned(2, "int16", start));
        break;
      case kTagInt32:
        v.integer = static_cast<std::int32_t>(Unsigned(4, "int32", start));
        break;
      case kTagString:
      case kTagLongString:
      case kTagUtf8String: {
        v.kind = Value::Kind::kString;
        // kTagString has a one-byte length, the other two a four-byte one. A length larger than
        // the remaining input fails in Take before any memory is allocated for it.
        std::size_t size = Unsigned(tag == kTagString ? 1 : 4, "string", start);
        v.text = std::string(Take(size, "string", start));
        if (!IsValidUtf8(v.text)) Fail("string is not valid UTF-8", start);
        break;
      }
      case kTagIdent:
        v.kind = Value::Kind::kIdent;
        v.text = ShortString("identifier", start);
        if (!IsDottedName(v.text)) {
          Fail("malformed identifier " + Quoted(v.text), start);
        }
        break;
      case kTagFalse:
        v.kind = Value::Kind::kFalse;
        break;
      case kTagTrue:
        v.kind = Value::Kind::kTrue;
        break;
      case kTagSet:
        v.kind = Value::Kind::kSet;
        for (;;) {
          std::size_t member_start = pos_;
          std::string member = ShortString("set member");
          if (member.empty()) break;
          if (!IsIdentifier(member)) {
            Fail("set member " + Quoted(member) + " is not an identifier", member_start);
          }
          v.set.push_back(std::move(member));
        }
        break;
      case kTagEndOfList:
        // The list loop consumes its own end tags, so this one stands where a property's value
        // should be.
        Fail("end-of-list tag outside a list", start);
      default:
        Fail("unknown value tag " + std::to_string(tag), start);
    }
    return v;
  }

  // The bounds check: `size` bytes at the cursor, or an error naming `what` at `start`.
  std::string_view Take(std::size_t size, std::string_view what, std::size_t start) {
    // pos_ never passes the end, so the subtraction cannot wrap, whereas pos_ + size could for a
    // huge size.
    if (size > bytes_.size() - pos_) Fail(std::string(what) + " runs past the end", start);
    std::string_view out(reinterpret_cast<const char*>(bytes_.data()) + pos_, size);
    pos_ += size;
    return out;
  }

  std::uint8_t Byte(std::string_view what, std::size_t start) {
    return static_cast<std::uint8_t>(Take(1, what, start)[0]);
  }

  std::uint8_t Peek(std::string_view what, std::size_t start) {
    std::uint8_t b = Byte(what, start);
    --pos_;
    return b;
  }

  // Little-endian unsigned integer of `size` bytes.
  std::uint32_t Unsigned(std::size_t size, std::string_view what, std::size_t start) {
    std::string_view raw = Take(size, what, start);
    std::uint32_t v = 0;
    // Starts at the last byte, the highest one: bytes 34 12 give 0x12, then 0x1234.
    for (std::size_t i = size; i-- > 0;) v = (v << 8) | static_cast<std::uint8_t>(raw[i]);
    return v;
  }

  // Takes the offset before reading, so errors point at the length byte.
  std::string ShortString(std::string_view what) { return ShortString(what, pos_); }
  std::string ShortString(std::string_view what, std::size_t start) {
    std::size_t size = Byte(what, start);
    return std::string(Take(size, what, start));
  }

  [[noreturn]] void Fail(const std::string& what, std::size_t offset) {
    throw FormStreamError("form stream: " + Context(object_, property_) + what + " at offset " +
                          std::to_string(offset));
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  const Object* object_ = nullptr;         // the object being read, for messages
  const std::string* property_ = nullptr;  // the property being read, for messages
};

}  // namespace

Object ReadBinary(std::span<const std::uint8_t> bytes) {
  // The tree holds its own copies of all names and strings, so the input need not outlive this
  // call.
  return BinaryReader(bytes).Read();
}

}  // namespace formstream
