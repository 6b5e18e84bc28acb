// The Text interface of the error box's message: the text by characters (code points, as the
// interface counts them), and the pieces of it a screen reader reads by.
#include <algorithm>
#include <string_view>
#include <vector>

#include "objects.h"
#include "protocol.h"
#include "text/utf8.h"

namespace platform::atspi {

namespace {

// The message by characters (code points), as the interface counts them.
struct Characters {
  // Owned here rather than viewed, so every offset in bytes stays good whatever becomes of the
  // message it was made from.
  std::string text;                // valid UTF-8
  std::vector<char32_t> points;    // each character
  // One entry longer than points, so that bytes[Count()] is valid and a piece may reach the end of
  // the text. For "aé" it holds 0, 1 and 3.
  std::vector<std::size_t> bytes;  // where each begins in text, and the end

  // Walks a view over the struct's own copy, and the bytes already taken off its front give each
  // character's start. Empty text leaves no points and the single entry 0 in bytes.
  explicit Characters(std::string_view message) : text(ValidText(message)) {
    std::string_view rest = text;
    while (!rest.empty()) {
      bytes.push_back(text.size() - rest.size());
      points.push_back(text::PopCodePoint(rest).value_or(U'\uFFFD'));
    }
    bytes.push_back(text.size());
  }
  std::int32_t Count() const { return static_cast<std::int32_t>(points.size()); }
  // In 64 bits, so that a client's offset next to the int32 limits stays where it is.
  std::int32_t Clamp(std::int64_t offset) const {
    // Count() itself is allowed, since it is the position after the last character and bytes has
    // an entry for it.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(offset, 0, Count()));
  }
  std::string Between(std::int32_t start, std::int32_t end) const {
    start = Clamp(start);
    // An end before the start gives an empty string instead of a length that wraps round. For
    // "aé", Between(1, 9) clamps the end to 2 and copies bytes 1 to 3, which is the "é".
    end = std::max(start, Clamp(end));
    const std::size_t from = bytes[static_cast<std::size_t>(start)];
    return text.substr(from, bytes[static_cast<std::size_t>(end)] - from);
  }
  // False on either side of the text, which is what stops the loops of Run at both ends.
  bool Is(std::int32_t i, auto test) const {
    return i >= 0 && i < Count() && test(points[static_cast<std::size_t>(i)]);
  }
  // The run around offset of characters that pass test.
  std::pair<std::int32_t, std::int32_t> Run(std::int32_t offset, auto test) const {
    // Looks at the character before start and the one at end, so an offset on a separator still
    // finds the run that ends there. In "ab cd", offsets 1 and 2 both give {0, 2}; on the second
    // of two spaces the run is empty.
    std::int32_t start = Clamp(offset), end = start;
    while (Is(start - 1, test)) --start;
    while (Is(end, test)) ++end;
    return {start, end};
  }
};

const widgets::ErrorBox* LabelOf(const Node& node) {
  AccessibleWindow* window = WindowOf(node);
  // Null for anything but the label of a window that is shown and has an error box.
  return window && node.kind == Node::Kind::kLabel ? window->ErrorBoxContent() : nullptr;
}

// A node without a message gets empty text, so the handlers need no check of their own: counts are
// 0 and pieces are empty.
Characters LabelText(const Node& node) {
  const widgets::ErrorBox* box = LabelOf(node);
  return Characters(box ? box->message() : std::string_view());
}

void TextProperty(Node& node, std::string_view name, wire::Writer& value) {
  // CaretOffset shares this getter and is answered with 0, as is any other name.
  value.Int32(name == "CharacterCount" ? LabelText(node).Count() : 0);
}

void GetText(Node& node, wire::Reader& arguments, Reply& reply) {
  // The reader gives the arguments in the order of the signature, so start has to be read before
  // end.
  const std::int32_t start = arguments.Int32().value_or(0);
  std::int32_t end = arguments.Int32().value_or(0);
  const Characters text = LabelText(node);
  // Has to come before Between, which would clamp a negative end to 0 and return nothing.
  if (end < 0) end = text.Count();  // -1: to the end
  reply.body.String(text.Between(start, end));
}

void GetCharacterAtOffset(Node& node, wire::Reader& arguments, Reply& reply) {
  const std::int32_t offset = arguments.Int32().value_or(0);
  const Characters text = LabelText(node);
  // The test accepts any character, so Is serves as a range check alone; an offset outside the
  // text is answered with 0.
  const std::int32_t point =
      text.Is(offset, [](char32_t) { return true; })
          ? static_cast<std::int32_t>(text.points[static_cast<std::size_t>(offset)])
          : 0;
  reply.body.Int32(point);
}

// The character, word or line at offset; sentences and paragraphs are taken as lines.
void ReplyPieceAt(Node& node, Reply& reply, std::int32_t offset, Granularity granularity) {
  const Characters text = LabelText(node);
  std::pair<std::int32_t, std::int32_t> piece;
  switch (granularity) {
    case Granularity::kChar:
      // The sum is made in 64 bits so that the largest offset does not overflow. At the end of the
      // text both values clamp to Count(), and the piece is empty.
      piece = {text.Clamp(offset), text.Clamp(std::int64_t{offset} + 1)};
      break;
    case Granularity::kWord:
      // Punctuation belongs to the word it touches: offset 1 in "Hello, world" gives {0, 6},
      // "Hello,".
      piece = text.Run(offset, [](char32_t c) { return c != U' ' && c != U'\t' && c != U'\n'; });
      break;
    default:
      // The newline itself is in no line, and an offset on it gives the line it ends.
      piece = text.Run(offset, [](char32_t c) { return c != U'\n'; });
      break;
  }
  // The order is that of the signature "sii" in TextInterface: the text, then its start and end in
  // characters, not bytes.
  reply.body.String(text.Between(piece.first, piece.second));
  reply.body.Int32(piece.first);
  reply.body.Int32(piece.second);
}

void NoSuchUnit(Reply& reply) {
  reply.Error(kInvalidArgs, "no such unit of text");
}

void GetStringAtOffset(Node& node, wire::Reader& arguments, Reply& reply) {
  const std::int32_t offset = arguments.Int32().value_or(0);
  // A missing argument becomes the largest number, which the range check below refuses.
  const std::uint32_t granularity = arguments.Uint32().value_or(~0u);
  if (granularity > static_cast<std::uint32_t>(Granularity::kParagraph)) return NoSuchUnit(reply);
  ReplyPieceAt(node, reply, offset, static_cast<Granularity>(granularity));
}

void GetTextAtOffset(Node& node, wire::Reader& arguments, Reply& reply) {
  const std::int32_t offset = arguments.Int32().value_or(0);
  const std::uint32_t boundary = arguments.Uint32().value_or(~0u);
  if (boundary > static_cast<std::uint32_t>(Boundary::kLineEnd)) return NoSuchUnit(reply);
  // Stays in force for the sentence and line boundaries; for words, the start and end forms get
  // the same piece.
  Granularity granularity = Granularity::kLine;
  switch (static_cast<Boundary>(boundary)) {
    case Boundary::kChar:
      granularity = Granularity::kChar;
      break;
    case Boundary::kWordStart:
    case Boundary::kWordEnd:
      granularity = Granularity::kWord;
      break;
    default:
      break;
  }
  ReplyPieceAt(node, reply, offset, granularity);
}

void GetNSelections(Node&, wire::Reader&, Reply& reply) {
  reply.body.Int32(0);
}

void GetDefaultAttributes(Node&, wire::Reader&, Reply& reply) {
  // The array is opened and closed with nothing in it, which is an empty a{ss}.
  reply.body.EndArray(reply.body.BeginArray('{'));
}

void GetTextAttributes(Node& node, wire::Reader&, Reply& reply) {
  // One run without attributes over the whole text.
  reply.body.EndArray(reply.body.BeginArray('{'));
  reply.body.Int32(0);
  reply.body.Int32(LabelText(node).Count());
}

}  // namespace

BusInterface TextInterface() {
  // Each entry gives the argument and reply signatures, which must match what its handler reads
  // and writes, in type and order.
  return {"org.a11y.atspi.Text",
          {{"GetText", "ii", "s", Handle<GetText>},
           {"GetCharacterAtOffset", "i", "i", Handle<GetCharacterAtOffset>},
           {"GetStringAtOffset", "iu", "sii", Handle<GetStringAtOffset>},
           {"GetTextAtOffset", "iu", "sii", Handle<GetTextAtOffset>},
           {"GetNSelections", "", "i", Handle<GetNSelections>},
           {"GetDefaultAttributes", "", "a{ss}", Handle<GetDefaultAttributes>},
           {"GetDefaultAttributeSet", "", "a{ss}", Handle<GetDefaultAttributes>},
           {"GetAttributes", "i", "a{ss}ii", Handle<GetTextAttributes>}},
          {{"CharacterCount", "i", Get<TextProperty>}, {"CaretOffset", "i", Get<TextProperty>}}};
}

}  // namespace platform::atspi
