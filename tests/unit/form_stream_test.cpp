/*
 * Checks that the text form and the binary form of a form file convert into each other through one
 * Object tree: ParseText and ReadBinary build the tree, PrintText and WriteBinary turn it back.
 * The main form exists three times, as a text resource, as a tree built in code and as bytes
 * written by hand, so each conversion is compared with a result that the converters did not make.
 * Smaller streams are put together with the helpers at the top, which can also build malformed
 * ones. Tests of failures run the call through ErrorOf and look for a part of the message.
 */
#include "formstream/binary_reader.h"
#include "formstream/binary_writer.h"
#include "formstream/text_parser.h"
#include "formstream/text_printer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace formstream {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Read once, at the first call. Binary mode keeps the line ends as stored, which the comparison
// with printed text needs. A file that cannot be opened is reported as a failed expectation, and
// the tests then go on with an empty text.
const std::string& Unit1Text() {
  static const std::string text = [] {
    std::ifstream in(CARPET_SOURCE_DIR "/resources/unit1.form", std::ios::binary);
    EXPECT_TRUE(in) << "cannot open resources/unit1.form";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return text;
}

// Builds streams by hand, byte by byte.
struct Stream {
  Bytes bytes;
  // Takes ints so that tags, lengths and character literals can stand in one list; each is cut to
  // its low byte, so values belong in 0 to 255.
  Stream& Raw(std::initializer_list<int> b) {
    for (int x : b) bytes.push_back(static_cast<std::uint8_t>(x));
    return *this;
  }
  Stream& Raw(std::string_view s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  // The length has to fit its one byte: a text of 256 bytes would be written with length 0.
  Stream& Short(std::string_view s) {  // length byte, then the bytes
    bytes.push_back(static_cast<std::uint8_t>(s.size()));
    return Raw(s);
  }
};

// "TPF0", object of class TX with no name, one property P whose value is `value`, no children.
Bytes OneProperty(std::initializer_list<int> value) {
  // The two zeros end the property list and the child list. The signature takes offsets 0 to 3,
  // the class name 4 to 6, the empty name 7 and the property name 8 and 9, so the value's tag is
  // at offset 10, the number the error messages below expect.
  return Stream().Raw("TPF0").Short("TX").Short("").Short("P").Raw(value).Raw({0, 0}).bytes;
}

Bytes ToBytes(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// Leaves kind at its default, which has to be the integer kind.
Value Int(std::int64_t i) {
  Value v;
  v.integer = i;
  return v;
}
// Identifiers keep their spelling in text as well and differ from strings only in kind.
Value Str(std::string s, Value::Kind kind = Value::Kind::kString) {
  Value v;
  v.kind = kind;
  v.text = std::move(s);
  return v;
}
// Sets neither offset nor line, so a tree built here can equal one that was read only as long as
// the comparison ignores both.
Object Obj(std::string class_name, std::string name) {
  Object o;
  o.class_name = std::move(class_name);
  o.name = std::move(name);
  return o;
}

Object OnePropertyObject(Value v) {
  Object o = Obj("TX", "");
  o.properties.push_back({"P", std::move(v)});
  return o;
}

// The stored form as the table of the program's window describes it.
Object Unit1Tree() {
  Object form = Obj("TForm1", "Form1");
  form.properties = {{"Left", Int(309)},        {"Height", Int(483)},
                     {"Top", Int(186)},         {"Width", Int(601)},
                     {"Caption", Str("Form1")}, {"ClientHeight", Int(483)},
                     {"ClientWidth", Int(601)}, {"LCLVersion", Str("0.9.30")}};
  Object button = Obj("TButton", "Button1");
  button.properties = {{"Left", Int(520)},
                       {"Height", Int(25)},
                       {"Top", Int(8)},
                       {"Width", Int(75)},
                       {"Caption", Str("Button1")},
                       {"OnClick", Str("Button1Click", Value::Kind::kIdent)},
                       {"TabOrder", Int(0)}};
  Object paint_box = Obj("TPaintBox", "PaintBox1");
  paint_box.properties = {
      {"Left", Int(9)}, {"Height", Int(463)}, {"Top", Int(9)}, {"Width", Int(503)}};
  form.children = {button, paint_box};
  return form;
}

// The same form encoded by hand.
Bytes Unit1Bytes() {
  // A property is its name, a tag and the value. Here tag 2 is followed by a one-byte integer, 3
  // by a two-byte integer with the low byte first, 6 by a short string and 7 by an identifier;
  // Left = 309 is 0x135 and so becomes 3, 0x35, 0x01.
  Stream s;
  s.Raw("TPF0").Short("TForm1").Short("Form1");
  s.Short("Left").Raw({3, 0x35, 0x01});
  s.Short("Height").Raw({3, 0xE3, 0x01});
  // 186 would fit an unsigned byte, but integers are signed: 0xBA alone would read as -70, so two
  // bytes are needed.
  s.Short("Top").Raw({3, 0xBA, 0x00});
  s.Short("Width").Raw({3, 0x59, 0x02});
  s.Short("Caption").Raw({6}).Short("Form1");
  s.Short("ClientHeight").Raw({3, 0xE3, 0x01});
  s.Short("ClientWidth").Raw({3, 0x59, 0x02});
  s.Short("LCLVersion").Raw({6}).Short("0.9.30");
  s.Raw({0});  // end of Form1's properties
  s.Short("TButton").Short("Button1");
  s.Short("Left").Raw({3, 0x08, 0x02});
  s.Short("Height").Raw({2, 25});
  s.Short("Top").Raw({2, 8});
  s.Short("Width").Raw({2, 75});
  s.Short("Caption").Raw({6}).Short("Button1");
  s.Short("OnClick").Raw({7}).Short("Button1Click");
  s.Short("TabOrder").Raw({2, 0});
  s.Raw({0, 0});  // end of Button1's properties and children
  s.Short("TPaintBox").Short("PaintBox1");
  s.Short("Left").Raw({2, 9});
  s.Short("Height").Raw({3, 0xCF, 0x01});
  s.Short("Top").Raw({2, 9});
  s.Short("Width").Raw({3, 0xF7, 0x01});
  s.Raw({0, 0});  // end of PaintBox1's properties and children
  s.Raw({0});     // end of Form1's children
  return s.bytes;
}

// Gives the offset of the first match. A needle written as a literal ends at its first NUL, so it
// cannot contain zero bytes.
std::size_t Find(const Bytes& haystack, std::string_view needle) {
  auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
  return it == haystack.end() ? std::string::npos : static_cast<std::size_t>(it - haystack.begin());
}

// n objects nested in one another: the root and n - 1 descendants.
Bytes NestedObjects(int n) {
  Stream s;
  s.Raw("TPF0");
  // Each object opens inside the child list of the one before it: class name, empty name and the
  // end of an empty property list. The zeros of the second loop then close the n child lists,
  // innermost first.
  for (int i = 0; i < n; ++i) s.Short("TX").Short("").Raw({0});
  for (int i = 0; i < n; ++i) s.Raw({0});
  return s.bytes;
}

Bytes NestedLists(int n) {
  Stream s;
  s.Raw("TPF0").Short("TX").Short("").Short("P");
  // Tag 1 opens a list and 0 closes it, so this is one property whose value is n lists inside one
  // another; the last two zeros end the object.
  for (int i = 0; i < n; ++i) s.Raw({1});
  for (int i = 0; i < n; ++i) s.Raw({0});
  s.Raw({0, 0});
  return s.bytes;
}

// Returns a text that no case looks for when nothing is thrown, so a missing error shows up as a
// failed search. Exceptions of other types pass through and fail the test.
std::string ErrorOf(auto&& f) {
  try {
    f();
  } catch (const FormStreamError& e) {
    return e.what();
  }
  return "(no error)";
}

// ---------------------------------------------------------------------------------------------

TEST(FormStreamUnit1, TextCompilesToTheExpectedBytes) {
  Bytes bytes = WriteBinary(ParseText(Unit1Text()));
  EXPECT_EQ(bytes, Unit1Bytes());
  // The places the component layer depends on, spelled out for a readable failure.
  ASSERT_GE(bytes.size(), 23u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "TPF0");
  // The first property starts at 17: 4 bytes of signature, 7 for the class name with its length
  // and 6 for the object name with its length.
  EXPECT_EQ(Bytes(bytes.begin() + 17, bytes.begin() + 25), ToBytes("\x04Left\x03\x35\x01"));
  // 0x0c is the length of Button1Click. The literal is split because B is a hex digit and would
  // otherwise be taken into the escape; the C of Caption below needs the same.
  EXPECT_NE(Find(bytes,
                 "\x07OnClick\x07\x0c"
                 "Button1Click"),
            std::string::npos);
  EXPECT_NE(Find(bytes,
                 "\x07"
                 "Caption\x06\x07"
                 "Button1"),
            std::string::npos);
  // The ends of PaintBox1's properties, of its children and of Form1's children.
  EXPECT_EQ(Bytes(bytes.end() - 3, bytes.end()), Bytes({0, 0, 0}));
}

TEST(FormStreamUnit1, ReadsBackTheTreeWithOffsets) {
  Bytes bytes = Unit1Bytes();
  Object root = ReadBinary(bytes);
  // The tree built in code has no offsets or lines, so equality covers only the contents;
  // positions are checked separately below.
  EXPECT_EQ(root, Unit1Tree());
  EXPECT_EQ(ParseText(Unit1Text()), Unit1Tree());

  // An object's offset is that of its class name's length byte, here right after the signature; a
  // property's offset is that of its name's length byte.
  EXPECT_EQ(root.offset, 4u);
  EXPECT_EQ(root.properties[0].offset, 17u);
  ASSERT_EQ(root.children.size(), 2u);
  const Object& button = root.children[0];
  EXPECT_EQ(button.offset, Find(bytes, "\x07TButton"));
  EXPECT_EQ(button.properties[5].offset, Find(bytes, "\x07OnClick"));
  EXPECT_EQ(root.children[1].offset, Find(bytes, "\x09TPaintBox"));

  // The text form records lines instead: of each "object" and of each property.
  const Object parsed = ParseText(Unit1Text());
  EXPECT_EQ(parsed.line, 1);
  EXPECT_EQ(parsed.properties[0].line, 2);
  EXPECT_EQ(parsed.children[0].line, 10);
  EXPECT_EQ(parsed.children[0].properties[5].line, 16);
  EXPECT_EQ(parsed.children[1].line, 19);
  // Text lines count from 1, so 0 marks an object that did not come from text.
  EXPECT_EQ(root.line, 0);
}

TEST(FormStreamUnit1, RoundTripsAreTheIdentity) {
  // Holds only while the resource is laid out exactly as PrintText lays it out; an edit by hand
  // with other spacing breaks it.
  EXPECT_EQ(PrintText(ParseText(Unit1Text())), Unit1Text());
  Bytes bytes = Unit1Bytes();
  EXPECT_EQ(WriteBinary(ReadBinary(bytes)), bytes);
  EXPECT_EQ(PrintText(ReadBinary(bytes)), Unit1Text());
}

TEST(FormStreamValues, IntegersTakeTheSmallestTag) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  struct Case {
    std::int64_t value;
    std::initializer_list<int> encoded;
  };
  // Values on both sides of each limit. 127 fits one byte, but 128 needs two, because 0x80 alone
  // already means -128; in the same way 32768 needs four.
  const Case cases[] = {
      {0, {2, 0x00}},
      {-128, {2, 0x80}},
      {127, {2, 0x7F}},
      {128, {3, 0x80, 0x00}},
      {-129, {3, 0x7F, 0xFF}},
      {-32768, {3, 0x00, 0x80}},
      {32767, {3, 0xFF, 0x7F}},
      {32768, {4, 0x00, 0x80, 0x00, 0x00}},
      {-32769, {4, 0xFF, 0x7F, 0xFF, 0xFF}},
      {kMax, {4, 0xFF, 0xFF, 0xFF, 0x7F}},
      {kMin, {4, 0x00, 0x00, 0x00, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Object o = OnePropertyObject(Int(c.value));
    // Write, read and text are each compared with a fixed value, so a mistake that writer and
    // reader share cannot cancel itself out.
    EXPECT_EQ(WriteBinary(o), OneProperty(c.encoded));
    EXPECT_EQ(ReadBinary(OneProperty(c.encoded)), o);
    EXPECT_EQ(ParseText(PrintText(o)), o);
  }
  // A Value holds 64 bits, so a tree can carry numbers that the stream has no room for; the writer
  // has to refuse them instead of cutting them off. The limits are 64-bit too, so adding or
  // subtracting 1 does not overflow here.
  for (std::int64_t outside : {kMax + 1, kMin - 1}) {
    EXPECT_NE(ErrorOf([&] {
                WriteBinary(OnePropertyObject(Int(outside)));
              }).find("does not fit in 32 bits"),
              std::string::npos);
  }
}

TEST(FormStreamValues, StringsTakeTheirTagAndRoundTrip) {
  const std::string non_ascii = "Grüße";  // 7 bytes of UTF-8
  struct Case {
    std::string text;
    Bytes header;  // tag and length
  };
  // ASCII text takes tag 6 with a one-byte length up to 255 bytes and tag 12 with a four-byte
  // length beyond that; text with any other character takes tag 20, however short. Lengths count
  // bytes, not characters: 200 + 2 + 200 is 402, or 0x192, stored low byte first as 0x92, 0x01, 0,
  // 0.
  const Case cases[] = {
      {"", {6, 0}},
      {std::string(255, 'a'), {6, 255}},
      {std::string(256, 'a'), {12, 0x00, 0x01, 0x00, 0x00}},
      {non_ascii, {20, 7, 0, 0, 0}},
      {std::string(200, 'x') + "é" + std::string(200, 'y'), {20, 0x92, 0x01, 0, 0}},
      {"It's\r\nok\x7f", {6, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    Object o = OnePropertyObject(Str(c.text));
    // Put together in steps because the header and the text are known only at run time, and
    // OneProperty takes a fixed list.
    Bytes expected = Stream().Raw("TPF0").Short("TX").Short("").Short("P").bytes;
    expected.insert(expected.end(), c.header.begin(), c.header.end());
    expected.insert(expected.end(), c.text.begin(), c.text.end());
    expected.insert(expected.end(), {0, 0});
    EXPECT_EQ(WriteBinary(o), expected);
    EXPECT_EQ(ReadBinary(expected), o);
    EXPECT_EQ(ParseText(PrintText(o)), o);
  }
  // Control characters print as character codes between quoted parts.
  EXPECT_EQ(PrintText(OnePropertyObject(Str("It's\r\nok"))),
            "object TX\n  P = 'It''s'#13#10'ok'\nend\n");
  // All three string tags read as strings, whatever the content.
  for (int tag : {12, 20}) {
    // The writer would store this text with tag 6, so reading such a stream and writing it again
    // keeps the tree but not the bytes.
    EXPECT_EQ(ReadBinary(OneProperty({tag, 2, 0, 0, 0, 'a', 'b'})), OnePropertyObject(Str("ab")));
  }
}

TEST(FormStreamText, EveryValueKindRoundTrips) {
  // Must be written just as PrintText prints it, since the output is compared character by
  // character: two spaces for each level, and True and False with a capital.
  const std::string text =
      "object Root: TThing\n"
      "  Count = -5\n"
      "  Enabled = True\n"
      "  Visible = False\n"
      "  Anchors = [akLeft, akTop]\n"
      "  Options = []\n"
      "  Font.Name = 'Sans'\n"
      "  PopupMenu = Form2.Menu1\n"
      "  Items = ('one' 2 (nested Ident) [a] True)\n"
      "  NoItems = ()\n"
      "  object TUnnamed\n"
      "    object Inner: TInner\n"
      "    end\n"
      "  end\n"
      "end\n";
  Object o = ParseText(text);
  EXPECT_EQ(PrintText(o), text);
  EXPECT_EQ(ReadBinary(WriteBinary(o)), o);

  // The round trips would also pass if parser and printer agreed on a wrong kind, so the tree
  // itself is looked at.
  EXPECT_EQ(o.properties[1].value.kind, Value::Kind::kTrue);
  EXPECT_EQ(o.properties[3].value.set, (std::vector<std::string>{"akLeft", "akTop"}));
  EXPECT_EQ(o.properties[5].name, "Font.Name");
  EXPECT_EQ(o.properties[6].value, Str("Form2.Menu1", Value::Kind::kIdent));
  const Value& items = o.properties[7].value;
  ASSERT_EQ(items.list.size(), 5u);
  // Element 2 is the inner list (nested Ident), and words without quotes in it stay identifiers.
  EXPECT_EQ(items.list[2].list[1], Str("Ident", Value::Kind::kIdent));
  // With no colon, the single word after object is the class name and the name stays empty.
  EXPECT_EQ(o.children[0].name, "");
  EXPECT_EQ(o.children[0].class_name, "TUnnamed");
}

TEST(FormStreamText, ValueSpellings) {
  struct Case {
    const char* text;
    Value value;
  };
  Value yes;
  yes.kind = Value::Kind::kTrue;
  // Spellings the parser accepts although the printer may choose another, so only the parsed value
  // is compared. Quoted parts and codes that touch form one string, #233 is a code point that is
  // stored as two bytes of UTF-8, and four quotes are a string of one quote.
  const Case cases[] = {
      {"'a'#13#10'b'", Str("a\r\nb")},
      {"#233'x'", Str("éx")},
      {"''''", Str("'")},
      {"'Grüße'", Str("Grüße")},
      {"true", yes},
      {"-2147483648", Int(std::numeric_limits<std::int32_t>::min())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The lines end in CR LF, so this also shows that the CR does not become part of the value.
    Object o = ParseText(std::string("object TX\r\n  P = ") + c.text + "\r\nend\r\n");
    ASSERT_EQ(o.properties.size(), 1u);
    EXPECT_EQ(o.properties[0].value, c.value);
  }
}

TEST(FormStreamRead, MalformedStreamsAreReported) {
  Bytes unit1 = Unit1Bytes();
  Bytes trailing = unit1;
  // One zero too many after a complete stream: the reader must notice what follows the root
  // object.
  trailing.push_back(0);
  Bytes bad_signature = unit1;
  bad_signature[3] = '1';
  struct Case {
    const char* name;
    Bytes bytes;
    const char* error;
  };
  // An error about a cut value gives the offset where the value begins, not where the bytes ran
  // out: the open list holds the integer 5 and then ends, yet offset 10, its own tag, is reported.
  // The length of four 0xFF bytes is far more than the stream holds and must be refused as such,
  // and 100000 lists must stop at the depth limit like 32 do.
  const Case cases[] = {
      {"empty", {}, "form stream: signature runs past the end at offset 0"},
      {"short signature", ToBytes("TP"), "signature runs past the end at offset 0"},
      {"bad signature", bad_signature, "bad signature"},
      {"empty class name", Stream().Raw("TPF0").Raw({0}).bytes, "empty class name at offset 4"},
      {"class name past the end", Stream().Raw("TPF0").Raw({50}).Raw("TX").bytes,
       "class name runs past the end at offset 4"},
      {"class name not an identifier", Stream().Raw("TPF0").Short("T X").Short("").bytes,
       "class name \"T X\" is not an identifier"},
      {"unknown tag", OneProperty({99}),
       "object TX, property \"P\": unknown value tag 99 at offset 10"},
      {"end-of-list outside a list", OneProperty({0}), "end-of-list tag outside a list"},
      {"short string past the end", OneProperty({6, 200, 'a', 'b'}),
       "property \"P\": string runs past the end at offset 10"},
      {"long string past the end", OneProperty({12, 0xFF, 0xFF, 0xFF, 0xFF}),
       "string runs past the end"},
      {"UTF-8 string past the end", OneProperty({20, 9, 0, 0, 0, 'a'}), "string runs past the end"},
      {"invalid UTF-8", OneProperty({20, 1, 0, 0, 0, 0xFF}), "not valid UTF-8"},
      {"identifier past the end", OneProperty({7, 40}), "identifier runs past the end"},
      {"list not closed",
       Stream().Raw("TPF0").Short("TX").Short("").Short("P").Raw({1, 2, 5}).bytes,
       "property \"P\": list runs past the end at offset 10"},
      {"trailing bytes", trailing, "object Form1: 1 bytes after the root object at offset"},
      {"objects too deep", NestedObjects(33), "objects nested deeper than 32"},
      {"lists too deep", NestedLists(32), "lists nested deeper than 32"},
      {"hostile nesting", NestedLists(100000), "lists nested deeper than 32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(ErrorOf([&] { ReadBinary(c.bytes); }).find(c.error), std::string::npos)
        << ErrorOf([&] { ReadBinary(c.bytes); });
  }
  // The deepest nesting allowed still reads.
  EXPECT_NO_THROW(ReadBinary(NestedObjects(32)));
  // Objects may nest 32 deep and fail at 33; lists pass at 31 and fail at 32.
  EXPECT_NO_THROW(ReadBinary(NestedLists(31)));
}

// Names and texts from a stream reach terminals through error messages: every control byte,
// NUL and non-ASCII byte in them comes out as \xNN, whichever part of the stream it was in.
TEST(FormStreamRead, MessagesEscapeWhatTheStreamSays) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    Bytes bytes;
    const char* escaped;
  };
  // The object name comes twice in its message, once to say where the error is and once as the
  // thing complained about, and both must be escaped. The s suffix keeps the NUL inside the class
  // name, and P\x9b is split from 2J because 2 is a hex digit.
  const Case cases[] = {
      {"object name", Stream().Raw("TPF0").Short("A").Short("\x1b]0;PWNED\x07").Raw({0xFF}).bytes,
       "object \\x1b]0;PWNED\\x07: object name \"\\x1b]0;PWNED\\x07\""},
      {"class name", Stream().Raw("TPF0").Short("T\0\x1b"s).Short("").bytes,
       "class name \"T\\x00\\x1b\""},
      {"property name",
       Stream()
           .Raw("TPF0")
           .Short("TX")
           .Short("")
           .Short("P\x9b"
                  "2J")
           .Raw({2, 0})
           .bytes,
       "property name \"P\\x9b2J\""},
      {"identifier value", OneProperty({7, 3, 'a', 0x1b, 'b'}), "identifier \"a\\x1bb\""},
      {"child class name",
       Stream().Raw("TPF0").Short("TX").Short("Root").Raw({0}).Short("T\r\n").Short("").bytes,
       "class name \"T\\x0d\\x0a\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = ErrorOf([&] { ReadBinary(c.bytes); });
    EXPECT_NE(error.find(c.escaped), std::string::npos) << error;
    for (char ch : error) {
      // A char may be signed, and 0x9b would then be negative; as an unsigned byte it can be
      // compared with the printable range.
      const auto byte = static_cast<unsigned char>(ch);
      EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << "raw byte " << int{byte} << " in " << error;
    }
  }
  // The text parser quotes its input in messages too and has to escape it the same way.
  EXPECT_EQ(ErrorOf([] { ParseText("object F: T\n  S = \x1b\nend\n"); }),
            "form text: line 2: unexpected character \"\\x1b\"");
}

TEST(FormStreamRead, EveryTruncationIsAnError) {
  const Bytes unit1 = Unit1Bytes();
  // Stops one short of the full size. The last byte closes the root's child list, so no shorter
  // prefix is a complete stream.
  for (std::size_t size = 0; size < unit1.size(); ++size) {
    // A copy of exactly `size` bytes, so a read past it is caught by the address sanitizer.
    const Bytes prefix(unit1.begin(), unit1.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_THROW(ReadBinary(prefix), FormStreamError) << "prefix of " << size << " bytes";
  }
  // The message names the object, the property and where the cut value begins.
  std::size_t caption = Find(unit1,
                             "\x07"
                             "Caption\x06\x07"
                             "Button1");
  // The name with its length takes 8 bytes, the tag is at caption + 8 and the length at caption +
  // 9, so 13 bytes leave only But of the 7 promised. The message points at the tag, hence the + 8
  // below.
  Bytes cut(unit1.begin(), unit1.begin() + static_cast<std::ptrdiff_t>(caption + 13));
  EXPECT_EQ(ErrorOf([&] { ReadBinary(cut); }),
            "form stream: object Button1, property \"Caption\": string runs past the end at "
            "offset " +
                std::to_string(caption + 8));
}

TEST(FormStreamWrite, RefusesTreesThatCannotBeReadBack) {
  // The object is named X1 so that the messages can be checked for saying which object is at
  // fault.
  auto with_property = [](std::string name, Value v) {
    Object o = Obj("TX", "X1");
    o.properties.push_back({std::move(name), std::move(v)});
    return o;
  };
  Value empty_member;
  empty_member.kind = Value::Kind::kSet;
  empty_member.set = {"a", ""};
  Object deep = Obj("TX", "");
  // Wraps the single object 32 times, which makes 33 levels, one more than allowed.
  for (int i = 0; i < 32; ++i) {
    Object parent = Obj("TX", "");
    parent.children.push_back(std::move(deep));
    deep = std::move(parent);
  }
  struct Case {
    const char* name;
    Object object;
    const char* error;
  };
  const Case cases[] = {
      {"empty class name", Obj("", "X1"), "class name \"\" is not an identifier"},
      {"bad object name", Obj("TX", "1st"), "object name \"1st\" is not an identifier"},
      {"empty property name", with_property("", Int(1)), "object X1, property \"\": property name"},
      {"long property name", with_property(std::string(256, 'a'), Int(1)), "property name"},
      {"empty set member", with_property("P", empty_member), "set member \"\""},
      {"invalid UTF-8", with_property("P", Str("\xC3")),
       "property \"P\": string is not valid UTF-8"},
      {"empty identifier", with_property("P", Str("", Value::Kind::kIdent)), "identifier \"\""},
      {"too deep", deep, "objects nested deeper than 32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both writers must refuse the same trees in the same words, whichever form is asked for.
    for (const std::string& error :
         {ErrorOf([&] { WriteBinary(c.object); }), ErrorOf([&] { PrintText(c.object); })}) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
  // What the text form would read back as something else.
  EXPECT_NE(ErrorOf([&] {
              PrintText(with_property("P", Str("True", Value::Kind::kIdent)));
            }).find("would read back as a boolean"),
            std::string::npos);
  // The capital shows that keywords are recognised in any case; as a property name, End would
  // close the object when read back.
  EXPECT_NE(ErrorOf([&] { PrintText(with_property("End", Int(1))); }).find("keyword"),
            std::string::npos);
}

TEST(FormStreamText, MalformedTextNamesTheLine) {
  std::string deep;
  for (int i = 0; i < 33; ++i) deep += "object TX\n";
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"", "form text: line 1: expected \"object\", found the end of the text"},
      {"object Form1: TForm1\n  Left = 1\n", "line 3: object Form1 has no \"end\""},
      {"object Form1: TForm1\n  Caption = 'abc\nend\n", "line 2: string not closed"},
      {"object Form1: TForm1\n  Left = 2147483648\nend\n", "line 2: integer does not fit"},
      {"object Form1: TForm1\n  Left = 12ab\nend\n", "line 2: malformed number"},
      {"object Form1: TForm1\n  Left 5\nend\n", "line 2: expected '=' after \"Left\""},
      {"object Form1: TForm1\n  Left = ?\nend\n", "line 2: unexpected character \"?\""},
      {"object Form1: TForm1\n  Left =\nend\n", "line 3: expected a value, found \"end\""},
      {"object F: T\n  object B: TB\n  end\n  Left = 1\nend\n",
       "line 4: property \"Left\" after a child object of F"},
      {"object F: T\nend\nend\n", "line 3: \"end\" after the final \"end\""},
      {"object : T\nend\n", "line 1: expected an object name or class name, found \":\""},
      {"object F: T\n  S = #1114112\nend\n", "line 2: character code out of range"},
      {"object F: T\n  S = #55296\nend\n", "line 2: character code is a surrogate"},
      {"object F: T\n  S = [a, ]\nend\n", "line 2: expected a set member, found \"]\""},
      {"object F: T\n  L = (1 2\n", "line 3: list has no ')'"},
      {"object F: T\n  Font..Name = 1\nend\n", "line 2: expected a property name"},
      {deep, "line 33: objects nested deeper than 32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error = ErrorOf([&] { ParseText(c.text); });
    // Only a part is searched for, so the cases can leave out the common start of the messages.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace formstream
