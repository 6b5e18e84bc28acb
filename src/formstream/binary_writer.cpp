/*
 * Serializes an Object tree depth first into one growing byte vector, in the layout that
 * ReadBinary expects. WriteBinary runs CheckTree first, so a bad tree throws before any output
 * exists. BinaryWriter makes no checks itself: its one-byte name lengths, 32-bit integers and
 * recursion all rely on the limits that CheckTree enforces.
 */
#include "formstream/binary_writer.h"

#include <string_view>
#include <utility>

#include "formstream/binary_tags.h"
#include "formstream/names.h"
#include "formstream/tree_check.h"

namespace formstream {
namespace {

// Writes a tree that CheckTree has passed.
class BinaryWriter {
 public:
  std::vector<std::uint8_t> Write(const Object& root) {
    WriteObject(root);
    // Moves the buffer out, signature included, so a BinaryWriter serves for one call.
    return std::move(out_);
  }

 private:
  void WriteObject(const Object& object) {
    ShortString(object.class_name);
    ShortString(object.name);
    for (const Property& p : object.properties) {
      ShortString(p.name);
      WriteValue(p.value);
    }
    // A zero byte is an empty property name to the reader and ends the list. The one after the
    // children is an empty class name and does the same there.
    out_.push_back(0);
    for (const Object& child : object.children) WriteObject(child);
    out_.push_back(0);
  }

  void WriteValue(const Value& v) {
    switch (v.kind) {
      case Value::Kind::kInteger:
        // Picks the smallest size that holds the value: 127 takes one byte, 128 takes two and
        // 40000 takes four.
        if (v.integer >= -128 && v.integer <= 127) {
          out_.push_back(kTagInt8);
          // The cast keeps the two's complement bits: -2 becomes 0xFFFFFFFE, is written as FE, and
          // the reader's int8 cast gives -2 again.
          Unsigned(static_cast<std::uint32_t>(v.integer), 1);
        } else if (v.integer >= -32768 && v.integer <= 32767) {
          out_.push_back(kTagInt16);
          Unsigned(static_cast<std::uint32_t>(v.integer), 2);
        } else {
          out_.push_back(kTagInt32);
          Unsigned(static_cast<std::uint32_t>(v.integer), 4);
        }
        break;
      case Value::Kind::kString:
        // Non-ASCII text gets the UTF-8 tag whatever its length. ASCII text has a one-byte length
        // up to 255 bytes and a four-byte length from 256.
        if (!IsAscii(v.text)) {
          out_.push_back(kTagUtf8String);
          Unsigned(static_cast<std::uint32_t>(v.text.size()), 4);
        } else if (v.text.size() <= kMaxShortString) {
          out_.push_back(kTagString);
          Unsigned(static_cast<std::uint32_t>(v.text.size()), 1);
        } else {
          out_.push_back(kTagLongString);
          Unsigned(static_cast<std::uint32_t>(v.text.size()), 4);
        }
        Raw(v.text);
        break;
      case Value::Kind::kIdent:
        out_.push_back(kTagIdent);
        ShortString(v.text);
        break;
      case Value::Kind::kFalse:
        out_.push_back(kTagFalse);
        break;
      case Value::Kind::kTrue:
        out_.push_back(kTagTrue);
        break;
      case Value::Kind::kSet:
        out_.push_back(kTagSet);
        for (const std::string& member : v.set) ShortString(member);
        // An empty member name ends the set; real members are never empty.
        out_.push_back(0);
        break;
      case Value::Kind::kList:
        out_.push_back(kTagList);
        for (const Value& item : v.list) WriteValue(item);
        out_.push_back(kTagEndOfList);
        break;
    }
  }

  void Unsigned(std::uint32_t v, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void Raw(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }
  void ShortString(std::string_view s) {
    // A length of 256 would be cut to 0 here and be read as an end mark; CheckTree refuses such
    // names.
    out_.push_back(static_cast<std::uint8_t>(s.size()));
    Raw(s);
  }

  std::vector<std::uint8_t> out_{kSignature.begin(), kSignature.end()};  // every stream's start
};

}  // namespace

std::vector<std::uint8_t> WriteBinary(const Object& root) {
  // Passing false lets through names such as "end", which mean nothing special in the binary form.
  CheckTree(root, "form stream: ", false);
  return BinaryWriter().Write(root);
}

}  // namespace formstream
