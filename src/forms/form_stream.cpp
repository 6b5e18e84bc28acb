/*
 * Converts a tree of objects, properties and values to and from two forms: a tagged binary stream
 * and an indented text. Reading goes through BinaryReader or TextParser, which check as they go
 * and throw FormStreamError at the first problem, with a byte offset or a line. Writing first runs
 * TreeChecker over the whole tree, since BinaryWriter and the print functions do no checks
 * themselves and rely on its limits. The name checks, the depth limit and the 255-byte limit are
 * shared, so that what one direction writes the other accepts.
 */
#include "forms/form_stream.h"

#include <limits>
#include <utility>

namespace formstream {
namespace {

// Objects and lists nested deeper than this are refused, so hostile input cannot exhaust the
// stack of the recursive reader, writer, parser or printer.
constexpr int kMaxDepth = 32;
constexpr std::string_view kSignature = "TPF0";
// Names and short strings carry their length in a single byte, which can hold no more than this.
constexpr std::size_t kMaxShortString = 255;

// Value tags of the binary stream.
enum Tag : std::uint8_t {
  // A zero byte also reads as an empty short string, and that is how property lists, child lists
  // and sets end.
  kTagEndOfList = 0,
  kTagList = 1,
  kTagInt8 = 2,
  kTagInt16 = 3,
  kTagInt32 = 4,
  kTagString = 6,
  kTagIdent = 7,
  kTagFalse = 8,
  kTagTrue = 9,
  kTagSet = 11,
  kTagLongString = 12,
  kTagUtf8String = 20,
};

// ---------------------------------------------------------------------------------------------
// Names and text checks shared by every direction.

bool IsIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsIdentChar(char c) {
  return IsIdentStart(c) || (c >= '0' && c <= '9');
}

// The first character is held to the stricter rule, so Button1 passes and 1Button does not; an
// empty string is refused too.
bool IsIdentifier(std::string_view s) {
  if (s.empty() || !IsIdentStart(s[0])) return false;
  for (char c : s) {
    if (!IsIdentChar(c)) return false;
  }
  return true;
}

// Identifiers joined by dots: property paths ("Font.Name") and references ("Form2.Menu1").
bool IsDottedName(std::string_view s) {
  // For Font.Name the first pass checks Font and drops five characters, and the second finds no
  // dot and checks Name. An empty part, as in a..b or after a final dot, fails as an empty
  // identifier.
  for (;;) {
    std::size_t dot = s.find('.');
    if (!IsIdentifier(s.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    s.remove_prefix(dot + 1);
  }
}

bool IsAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the number of bytes that follow and the top bits of the code point. C0
    // and C1 could start nothing but overlong forms, and F5 and above would pass U+10FFFF, so both
    // groups end in the last branch along with stray continuation bytes.
    std::size_t extra;
    char32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (s.size() - i - 1 < extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC starts at 2, becomes 0x82 and then 0x20AC.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The lead byte alone cannot rule these out: E0 80 80 has the right shape but encodes 0, which
    // fits in one byte.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

// The caller must have ruled out surrogates and codes above 0x10FFFF, as LexString does. Code 0xE9
// takes the second branch and gives C3 A9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Folds A to Z alone, without the locale, so other bytes must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The words that open and close an object in the text form.
bool IsTextKeyword(std::string_view s) {
  return EqualsNoCase(s, "object") || EqualsNoCase(s, "end");
}

// A name from outside, fit for an error message: printable ASCII as is, the rest as \xNN.
std::string Quoted(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    // The quote and the backslash are escaped as well, so that the result can be read in just one
    // way; a line feed becomes \x0a.
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += ch;
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out + "\"";
}

// "object Button1, property "Caption": " -- the object by name, or by class until it has one.
std::string Context(const Object* object, const std::string* property) {
  std::string out;
  if (object != nullptr) {
    out += "object ";
    out += object->name.empty() ? object->class_name : object->name;
    out += property != nullptr ? ", " : ": ";
  }
  if (property != nullptr) out += "property " + Quoted(*property) + ": ";
  return out;
}

// ---------------------------------------------------------------------------------------------
// Checks of an in-memory tree before it is written or printed, so that whatever comes out can
// be read back by ReadBinary or ParseText.

class TreeChecker {
 public:
  TreeChecker(std::string_view prefix, bool for_text) : prefix_(prefix), for_text_(for_text) {}

  // Depth counts from 1 at the root and is tested before going deeper, so the checker's own
  // recursion stays bounded.
  void CheckObject(const Object& object, int depth) {
    object_ = &object;
    // Cleared so that a bad class or object name is not blamed on a property checked earlier.
    property_ = nullptr;
    if (depth > kMaxDepth) Fail("objects nested deeper than " + std::to_string(kMaxDepth));
    if (!IsIdentifier(object.class_name) || object.class_name.size() > kMaxShortString) {
      Fail("class name " + Quoted(object.class_name) + " is not an identifier");
    }
    // An empty object name is allowed; an empty class name is not, because the binary form uses it
    // to end the child list.
    if (!object.name.empty() &&
        (!IsIdentifier(object.name) || object.name.size() > kMaxShortString)) {
      Fail("object name " + Quoted(object.name) + " is not an identifier");
    }
    for (const Property& p : object.properties) {
      property_ = &p.name;
      if (!IsDottedName(p.name) || p.name.size() > kMaxShortString) {
        Fail("property name is not an identifier");
      }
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
        // BinaryWriter casts to 32 bits, so a larger value would lose its high bits without
        // notice.
        if (v.integer < std::numeric_limits<std::int32_t>::min() ||
            v.integer > std::numeric_limits<std::int32_t>::max()) {
          Fail("integer " + std::to_string(v.integer) + " does not fit in 32 bits");
        }
        break;
      case Value::Kind::kString:
        if (!IsValidUtf8(v.text)) Fail("string is not valid UTF-8");
        if (v.text.size() > std::numeric_limits<std::uint32_t>::max()) Fail("string too long");
        break;
      case Value::Kind::kIdent:
        if (!IsDottedName(v.text) || v.text.size() > kMaxShortString) {
          Fail("malformed identifier " + Quoted(v.text));
        }
        // The text form reads True and False back as booleans.
        if (for_text_ && (EqualsNoCase(v.text, "true") || EqualsNoCase(v.text, "false"))) {
          Fail("identifier " + v.text + " would read back as a boolean");
        }
        if (for_text_ && IsTextKeyword(v.text)) {
          Fail("identifier " + v.text + " is a keyword of the text form");
        }
        break;
      case Value::Kind::kFalse:
      case Value::Kind::kTrue:
        break;
      case Value::Kind::kSet:
        // An empty member would end the set early when read back; IsIdentifier refuses it.
        for (const std::string& member : v.set) {
          if (!IsIdentifier(member) || member.size() > kMaxShortString) {
            Fail("set member " + Quoted(member) + " is not an identifier");
          }
        }
        break;
      case Value::Kind::kList:
        // Lists add to the depth of the object they are in, so a list in an object at depth 32 is
        // refused.
        if (depth + 1 > kMaxDepth) Fail("lists nested deeper than " + std::to_string(kMaxDepth));
        for (const Value& item : v.list) CheckValue(item, depth + 1);
        break;
      default:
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

// ---------------------------------------------------------------------------------------------
// Binary reader. Every byte is read through Take(), the one bounds check.

class BinaryReader {
 public:
  // Keeps a view, so the bytes must outlive the reader; the tree it returns holds its own strings.
  explicit BinaryReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  Object Read() {
    std::string_view signature = Take(kSignature.size(), "signature", 0);
    if (signature != kSignature) Fail("bad signature (not a form stream)", 0);
    Object root;
    std::size_t start = pos_;
    root.class_name = ShortString("class name");
    if (root.class_name.empty()) Fail("empty class name", start);
    ReadObjectBody(root, start, 1);
    // The stream must end with the root object; leftover bytes are an error, not ignored.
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
    if (depth > kMaxDepth) Fail("objects nested deeper than " + std::to_string(kMaxDepth), start);
    if (!IsIdentifier(object.class_name)) {
      Fail("class name " + Quoted(object.class_name) + " is not an identifier", start);
    }
    std::size_t name_start = pos_;
    object.name = ShortString("object name");
    if (!object.name.empty() && !IsIdentifier(object.name)) {
      Fail("object name " + Quoted(object.name) + " is not an identifier", name_start);
    }

    for (;;) {
      std::size_t prop_start = pos_;
      std::string name = ShortString("property name");
      // A lone zero byte gives an empty name and ends the properties; the children follow.
      if (name.empty()) break;
      if (!IsDottedName(name)) {
        Fail("property name " + Quoted(name) + " is not an identifier", prop_start);
      }
      // The property is added before its value is read, so that a failure inside the value can
      // name it.
      Property& p = object.properties.emplace_back();
      p.name = std::move(name);
      p.offset = prop_start;
      property_ = &p.name;
      p.value = ReadValue(depth);
      // Cleared so that an error in the next name is not put down to this property, and because
      // the next emplace_back may move the string it points to.
      property_ = nullptr;
    }

    for (;;) {
      std::size_t child_start = pos_;
      std::string class_name = ShortString("child class name");
      if (class_name.empty()) break;
      // Filled in place: the reference holds during the recursion because this list does not grow
      // until the child is complete.
      Object& child = object.children.emplace_back();
      child.class_name = std::move(class_name);
      ReadObjectBody(child, child_start, depth + 1);
      object_ = &object;
    }
  }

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
          // The byte is looked at without being used up, since unless it ends the list it is the
          // tag that the next ReadValue must read.
          if (Peek("list", start) == kTagEndOfList) {
            ++pos_;
            break;
          }
          v.list.push_back(ReadValue(depth + 1));
        }
        break;
      case kTagInt8:
        // The cast through the signed type of the same width restores the sign: byte FF becomes
        // -1, not 255.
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
        std::size_t size = Unsigned(tag == kTagString ? 1 : 4, "string", start);
        v.text = std::string(Take(size, "string", start));
        // Applies to all three string tags, so text in the tree is valid UTF-8 whichever one was
        // used.
        if (!IsValidUtf8(v.text)) Fail("string is not valid UTF-8", start);
        break;
      }
      case kTagIdent:
        v.kind = Value::Kind::kIdent;
        // Passes the offset of the tag, so errors point at the value and not at its length byte.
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
        Fail("end-of-list tag outside a list", start);
      default:
        Fail("unknown value tag " + std::to_string(tag), start);
    }
    return v;
  }

  // The bounds check: `size` bytes at the cursor, or an error naming `what` at `start`.
  std::string_view Take(std::size_t size, std::string_view what, std::size_t start) {
    // Compares with what is left instead of adding to pos_, which could overflow. pos_ stays at or
    // below the size, so the subtraction cannot wrap: at 8 of 10 bytes, a request for 4 exceeds
    // the 2 left and fails.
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
    // Goes from the last byte to the first: 2C 01 gives 1, then 0x012C, which is 300.
    for (std::size_t i = size; i-- > 0;) v = (v << 8) | static_cast<std::uint8_t>(raw[i]);
    return v;
  }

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

// ---------------------------------------------------------------------------------------------
// Binary writer, on a tree that TreeChecker has passed.

class BinaryWriter {
 public:
  std::vector<std::uint8_t> Write(const Object& root) {
    Raw(kSignature);
    WriteObject(root);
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
    // Stands for an empty name, which tells the reader that the properties are over.
    out_.push_back(0);
    for (const Object& child : object.children) WriteObject(child);
    out_.push_back(0);
  }

  void WriteValue(const Value& v) {
    switch (v.kind) {
      case Value::Kind::kInteger:
        // Picks the smallest tag that holds the value: 100 takes one byte, 200 needs two because
        // int8 stops at 127.
        if (v.integer >= -128 && v.integer <= 127) {
          out_.push_back(kTagInt8);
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
        // Non-ASCII text takes the UTF-8 tag even when short, with a four-byte length whatever its
        // size.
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
    // Low byte first, so 300 in two bytes is 2C 01. Bits above the given size are dropped; for a
    // small negative number these are just copies of the sign.
    for (std::size_t i = 0; i < size; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void Raw(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }
  void ShortString(std::string_view s) {
    // The cast cannot cut the length, because TreeChecker holds names to 255 bytes.
    out_.push_back(static_cast<std::uint8_t>(s.size()));
    Raw(s);
  }

  std::vector<std::uint8_t> out_;
};

// ---------------------------------------------------------------------------------------------
// Text parser.

struct Token {
  enum class Type { kEnd, kIdent, kInteger, kString, kPunct };
  Type type = Type::kEnd;
  std::string text;  // kIdent: the name; kString: the decoded UTF-8; kPunct: the character
  std::int64_t integer = 0;
  int line = 1;
};

// Works with one token of lookahead: tok_ is the current token, and each parsing method leaves it
// at the first token it did not use.
class TextParser {
 public:
  explicit TextParser(std::string_view text) : text_(text) {}

  Object Parse() {
    // Loads the first token; until then tok_ is just a default one of type kEnd, which would be
    // taken for an empty text.
    Next();
    if (!IsKeyword("object")) Fail("expected \"object\", found " + Describe(tok_));
    Object root = ParseObject(1);
    if (tok_.type != Token::Type::kEnd) Fail(Describe(tok_) + " after the final \"end\"");
    return root;
  }

 private:
  // At the "object" keyword; on return the token after the matching "end" is current.
  Object ParseObject(int depth) {
    if (depth > kMaxDepth) Fail("objects nested deeper than " + std::to_string(kMaxDepth));
    Object object;
    Next();
    // The first name is the object's name when a colon follows and its class otherwise: Button1:
    // TButton or just TButton.
    std::string first = ExpectName("an object name or class name", false);
    if (IsPunct(':')) {
      Next();
      object.name = std::move(first);
      object.class_name = ExpectName("a class name", false);
    } else {
      object.class_name = std::move(first);
    }
    // A view of a string in object, which stays valid because neither name is changed below.
    std::string_view label = object.name.empty() ? object.class_name : object.name;
    for (;;) {
      if (tok_.type == Token::Type::kEnd) {
        Fail("object " + std::string(label) + " has no \"end\"");
      } else if (IsKeyword("end")) {
        Next();
        return object;
      } else if (IsKeyword("object")) {
        object.children.push_back(ParseObject(depth + 1));
      } else if (tok_.type == Token::Type::kIdent) {
        // The binary form stores properties ahead of children, so the text must have them in that
        // order too.
        if (!object.children.empty()) {
          Fail("property " + Quoted(tok_.text) + " after a child object of " + std::string(label));
        }
        Property& p = object.properties.emplace_back();
        p.name = ExpectName("a property name", true);
        if (!IsPunct('='))
          Fail("expected '=' after " + Quoted(p.name) + ", found " + Describe(tok_));
        Next();
        p.value = ParseValue(depth);
      } else {
        Fail("expected a property, \"object\" or \"end\", found " + Describe(tok_));
      }
    }
  }

  // At the first token of a value; on return the token after it is current.
  Value ParseValue(int depth) {
    Value v;
    switch (tok_.type) {
      case Token::Type::kInteger:
        v.integer = tok_.integer;
        Next();
        return v;
      case Token::Type::kString:
        v.kind = Value::Kind::kString;
        v.text = std::move(tok_.text);
        Next();
        return v;
      case Token::Type::kIdent:
        if (EqualsNoCase(tok_.text, "true")) {
          v.kind = Value::Kind::kTrue;
        } else if (EqualsNoCase(tok_.text, "false")) {
          v.kind = Value::Kind::kFalse;
        } else if (!IsTextKeyword(tok_.text)) {
          v.kind = Value::Kind::kIdent;
          // ExpectName also moves on to the next token, so this case returns without calling Next.
          v.text = ExpectName("an identifier", true);
          return v;
        } else {
          // A keyword here means the value is missing, as in Caption = end, and is reported below.
          break;
        }
        Next();
        return v;
      case Token::Type::kPunct:
        if (IsPunct('[')) {
          v.kind = Value::Kind::kSet;
          Next();
          if (IsPunct(']')) {
            Next();
            return v;
          }
          for (;;) {
            // Needs a member after each comma, so [a,] is refused.
            v.set.push_back(ExpectName("a set member", false));
            if (IsPunct(']')) break;
            if (!IsPunct(',')) Fail("expected ',' or ']' in a set, found " + Describe(tok_));
            Next();
          }
          Next();
          return v;
        }
        if (IsPunct('(')) {
          if (depth + 1 > kMaxDepth) Fail("lists nested deeper than " + std::to_string(kMaxDepth));
          v.kind = Value::Kind::kList;
          Next();
          // Items are separated by white space; a comma would fail as a value.
          while (!IsPunct(')')) {
            if (tok_.type == Token::Type::kEnd) Fail("list has no ')'");
            v.list.push_back(ParseValue(depth + 1));
          }
          Next();
          return v;
        }
        break;
      case Token::Type::kEnd:
        break;
    }
    Fail("expected a value, found " + Describe(tok_));
  }

  // The current token as a name (plain, or dotted where allowed), then the next token.
  std::string ExpectName(std::string_view what, bool dotted) {
    // The tokenizer takes dots into a name, so a.b arrives as one token and is refused here where
    // a plain name is needed.
    if (tok_.type != Token::Type::kIdent ||
        !(dotted ? IsDottedName(tok_.text) : IsIdentifier(tok_.text))) {
      Fail("expected " + std::string(what) + ", found " + Describe(tok_));
    }
    // The binary form's limit, applied here so that a parsed tree can be written.
    if (tok_.text.size() > kMaxShortString) Fail("name longer than 255 bytes");
    std::string name = std::move(tok_.text);
    Next();
    return name;
  }

  bool IsKeyword(std::string_view word) const {
    return tok_.type == Token::Type::kIdent && EqualsNoCase(tok_.text, word);
  }
  bool IsPunct(char c) const {
    return tok_.type == Token::Type::kPunct && tok_.text.size() == 1 && tok_.text[0] == c;
  }

  static std::string Describe(const Token& t) {
    switch (t.type) {
      case Token::Type::kEnd:
        return "the end of the text";
      case Token::Type::kString:
        return "a string";
      case Token::Type::kInteger:
        return std::to_string(t.integer);
      default:
        return Quoted(t.text);
    }
  }

  // ---- tokens

  char Peek(std::size_t ahead = 0) const {
    // Past the end this gives a zero character, so callers can look ahead without a bounds test. A
    // real zero byte looks the same, so AtEnd decides where the text ends.
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  bool AtEnd() const { return pos_ >= text_.size(); }

  void Next() {
    while (!AtEnd()) {
      char c = Peek();
      if (c == '\n') {
        ++line_;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        break;
      }
      ++pos_;
    }
    // The line is set before the token is read, so an error inside it gives the right line. At the
    // end of the text the default kEnd stays.
    tok_ = Token{};
    tok_.line = line_;
    if (AtEnd()) return;
    char c = Peek();
    if (IsIdentStart(c)) {
      std::size_t start = pos_;
      while (!AtEnd() && (IsIdentChar(Peek()) || Peek() == '.')) ++pos_;
      tok_.type = Token::Type::kIdent;
      tok_.text = std::string(text_.substr(start, pos_ - start));
    } else if ((c >= '0' && c <= '9') || (c == '-' && Peek(1) >= '0' && Peek(1) <= '9')) {
      LexInteger();
    } else if (c == '\'' || c == '#') {
      LexString();
    } else if (std::string_view(":=[],()").find(c) != std::string_view::npos) {
      tok_.type = Token::Type::kPunct;
      tok_.text = std::string(1, c);
      ++pos_;
    } else {
      Fail("unexpected character " + Quoted(std::string_view(&text_[pos_], 1)));
    }
  }

  void LexInteger() {
    bool negative = Peek() == '-';
    if (negative) ++pos_;
    std::int64_t magnitude = 0;
    bool too_big = false;
    while (!AtEnd() && Peek() >= '0' && Peek() <= '9') {
      magnitude = magnitude * 10 + (Peek() - '0');
      // Holding the value at 2^31 keeps further digits from overflowing 64 bits. 2^31 itself is
      // let through, because with a minus sign it is the smallest 32-bit integer.
      if (magnitude > std::int64_t{1} << 31) {
        too_big = true;
        magnitude = std::int64_t{1} << 31;
      }
      ++pos_;
    }
    // Refuses 12ab and 1.5 as a whole, instead of reading 12 or 1 and leaving the rest.
    if (!AtEnd() && (IsIdentChar(Peek()) || Peek() == '.')) Fail("malformed number");
    std::int64_t value = negative ? -magnitude : magnitude;
    // Without a sign 2147483648 is caught here, as the loop let it pass.
    if (too_big || value > std::numeric_limits<std::int32_t>::max()) {
      Fail("integer does not fit in 32 bits");
    }
    tok_.type = Token::Type::kInteger;
    tok_.integer = value;
  }

  // Quoted parts ('' stands for a quote) and #NNN character codes, written without spaces.
  void LexString() {
    tok_.type = Token::Type::kString;
    // Parts that touch form one string: 'Line'#10'two' gives Line, a line feed and two. A space
    // ends the string.
    while (!AtEnd() && (Peek() == '\'' || Peek() == '#')) {
      if (Peek() == '\'') {
        ++pos_;
        for (;;) {
          if (AtEnd() || Peek() == '\n' || Peek() == '\r') Fail("string not closed on its line");
          char c = text_[pos_++];
          if (c == '\'') {
            // A second quote right after the first stands for one quote in the text, so 'It''s'
            // gives It's; anything else closes the part.
            if (Peek() != '\'') break;
            ++pos_;
          }
          tok_.text += c;
        }
      } else {
        ++pos_;
        if (!(Peek() >= '0' && Peek() <= '9')) Fail("expected digits after '#'");
        std::uint32_t code = 0;
        while (!AtEnd() && Peek() >= '0' && Peek() <= '9') {
          code = code * 10 + static_cast<std::uint32_t>(Peek() - '0');
          // Tested after each digit, so code stays small enough not to wrap in 32 bits however
          // many digits follow.
          if (code > 0x10FFFF) Fail("character code out of range");
          ++pos_;
        }
        if (code >= 0xD800 && code <= 0xDFFF) Fail("character code is a surrogate");
        AppendUtf8(tok_.text, code);
      }
    }
    // Quoted bytes are copied from the text as they are, so the whole result is checked once.
    if (!IsValidUtf8(tok_.text)) Fail("string is not valid UTF-8");
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw FormStreamError("form text: line " + std::to_string(tok_.line) + ": " + what);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
  Token tok_;
};

// ---------------------------------------------------------------------------------------------
// Text printer, on a tree that TreeChecker has passed.

// Printable characters inside quotes (UTF-8 as is), control characters as #NNN.
std::string QuoteText(std::string_view s) {
  // The loop would produce nothing here, and the parser needs a value.
  if (s.empty()) return "''";
  std::string out;
  bool quoted = false;
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    // Bytes from 0x80 up count as printable because c is unsigned, so multi-byte characters stay
    // whole.
    if (c >= 0x20 && c != 0x7F) {
      // Quotes open and close as the kind of character changes: a, tab, b gives 'a'#9'b'.
      if (!quoted) out += '\'';
      quoted = true;
      out += ch;
      if (ch == '\'') out += '\'';
    } else {
      if (quoted) out += '\'';
      quoted = false;
      out += '#' + std::to_string(c);
    }
  }
  if (quoted) out += '\'';
  return out;
}

void PrintValue(const Value& v, std::string& out) {
  switch (v.kind) {
    case Value::Kind::kInteger:
      out += std::to_string(v.integer);
      break;
    case Value::Kind::kString:
      out += QuoteText(v.text);
      break;
    case Value::Kind::kIdent:
      out += v.text;
      break;
    case Value::Kind::kFalse:
      out += "False";
      break;
    case Value::Kind::kTrue:
      out += "True";
      break;
    case Value::Kind::kSet:
      out += '[';
      // Set members are joined with commas, list items below with spaces, as ParseValue expects.
      for (std::size_t i = 0; i < v.set.size(); ++i) out += (i ? ", " : "") + v.set[i];
      out += ']';
      break;
    case Value::Kind::kList:
      out += '(';
      for (std::size_t i = 0; i < v.list.size(); ++i) {
        if (i) out += ' ';
        PrintValue(v.list[i], out);
      }
      out += ')';
      break;
  }
}

void PrintObject(const Object& object, std::size_t indent, std::string& out) {
  std::string pad(indent, ' ');
  out += pad + "object ";
  // Without a name the class stands alone, which ParseObject reads back as the class.
  if (!object.name.empty()) out += object.name + ": ";
  out += object.class_name + "\n";
  for (const Property& p : object.properties) {
    out += pad + "  " + p.name + " = ";
    PrintValue(p.value, out);
    out += '\n';
  }
  for (const Object& child : object.children) PrintObject(child, indent + 2, out);
  out += pad + "end\n";
}

}  // namespace

Object ReadBinary(std::span<const std::uint8_t> bytes) {
  return BinaryReader(bytes).Read();
}

std::vector<std::uint8_t> WriteBinary(const Object& root) {
  // The check comes first and covers the whole tree, so nothing is written for a tree that fails.
  TreeChecker("form stream: ", false).CheckObject(root, 1);
  return BinaryWriter().Write(root);
}

Object ParseText(std::string_view text) {
  return TextParser(text).Parse();
}

std::string PrintText(const Object& root) {
  // Passing true turns on the keyword and boolean checks as well, so a tree can be fit for
  // WriteBinary and refused here, such as one with a property named End.
  TreeChecker("form text: ", true).CheckObject(root, 1);
  std::string out;
  PrintObject(root, 0, out);
  return out;
}

}  // namespace formstream
