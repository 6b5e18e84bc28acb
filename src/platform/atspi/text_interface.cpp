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
  std::string text;                // valid UTF-8
  std::vector<char32_t> points;    // each character
  std::vector<std::size_t> bytes;  // where each begins in text, and the end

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
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(offset, 0, Count()));
  }
  std::string Between(std::int32_t start, std::int32_t end) const {
    start = Clamp(start);
    end = std::max(start, Clamp(end));
    const std::size_t from = bytes[static_cast<std::size_t>(start)];
    return text.substr(from, bytes[static_cast<std::size_t>(end)] - from);
  }
  bool Is(std::int32_t i, auto test) const {
    return i >= 0 && i < Count() && test(points[static_cast<std::size_t>(i)]);
  }
  // The run around offset of characters that pass test.
  std::pair<std::int32_t, std::int32_t> Run(std::int32_t offset, auto test) const {
    std::int32_t start = Clamp(offset), end = start;
    while (Is(start - 1, test)) --start;
    while (Is(end, test)) ++end;
    return {start, end};
  }
};

const widgets::ErrorBox* LabelOf(const Node& node) {
  AccessibleWindow* window = WindowOf(node);
  return window && node.kind == Node::Kind::kLabel ? window->ErrorBoxContent() : nullptr;
}

Characters LabelText(const Node& node) {
  const widgets::ErrorBox* box = LabelOf(node);
  return Characters(box ? box->message() : std::string_view());
}

int TextProperty(Node& node, const char* property, sd_bus_message* reply) {
  const std::string_view name(property);
  if (name == "CharacterCount") {
    return Library(node).sd_bus_message_append(reply, "i", LabelText(node).Count());
  }
  if (name == "CaretOffset") return Library(node).sd_bus_message_append(reply, "i", 0);
  return -ENOENT;
}

int GetText(Node& node, sd_bus_message* call, sd_bus_error*) {
  std::int32_t start = 0, end = 0;
  if (Library(node).sd_bus_message_read(call, "ii", &start, &end) < 0) return -EINVAL;
  const Characters text = LabelText(node);
  if (end < 0) end = text.Count();  // -1: to the end
  return Library(node).sd_bus_reply_method_return(call, "s", text.Between(start, end).c_str());
}

int GetCharacterAtOffset(Node& node, sd_bus_message* call, sd_bus_error*) {
  std::int32_t offset = 0;
  if (Library(node).sd_bus_message_read(call, "i", &offset) < 0) return -EINVAL;
  const Characters text = LabelText(node);
  const std::int32_t point =
      text.Is(offset, [](char32_t) { return true; })
          ? static_cast<std::int32_t>(text.points[static_cast<std::size_t>(offset)])
          : 0;
  return Library(node).sd_bus_reply_method_return(call, "i", point);
}

// The character, word or line at offset; sentences and paragraphs are taken as lines.
int ReplyPieceAt(Node& node, sd_bus_message* call, std::int32_t offset, Granularity granularity) {
  const Characters text = LabelText(node);
  std::pair<std::int32_t, std::int32_t> piece;
  switch (granularity) {
    case Granularity::kChar:
      piece = {text.Clamp(offset), text.Clamp(std::int64_t{offset} + 1)};
      break;
    case Granularity::kWord:
      piece = text.Run(offset, [](char32_t c) { return c != U' ' && c != U'\t' && c != U'\n'; });
      break;
    default:
      piece = text.Run(offset, [](char32_t c) { return c != U'\n'; });
      break;
  }
  const std::string between = text.Between(piece.first, piece.second);
  return Library(node).sd_bus_reply_method_return(call, "sii", between.c_str(), piece.first,
                                                  piece.second);
}

int NoSuchUnit(Node& node, sd_bus_error* error) {
  return Library(node).sd_bus_error_set(error, "org.freedesktop.DBus.Error.InvalidArgs",
                                        "no such unit of text");
}

int GetStringAtOffset(Node& node, sd_bus_message* call, sd_bus_error* error) {
  std::int32_t offset = 0;
  std::uint32_t granularity = 0;
  if (Library(node).sd_bus_message_read(call, "iu", &offset, &granularity) < 0) return -EINVAL;
  if (granularity > static_cast<std::uint32_t>(Granularity::kParagraph)) {
    return NoSuchUnit(node, error);
  }
  return ReplyPieceAt(node, call, offset, static_cast<Granularity>(granularity));
}

int GetTextAtOffset(Node& node, sd_bus_message* call, sd_bus_error* error) {
  std::int32_t offset = 0;
  std::uint32_t boundary = 0;
  if (Library(node).sd_bus_message_read(call, "iu", &offset, &boundary) < 0) return -EINVAL;
  if (boundary > static_cast<std::uint32_t>(Boundary::kLineEnd)) return NoSuchUnit(node, error);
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
  return ReplyPieceAt(node, call, offset, granularity);
}

int GetNSelections(Node& node, sd_bus_message* call, sd_bus_error*) {
  return Library(node).sd_bus_reply_method_return(call, "i", 0);
}

int GetDefaultAttributes(Node& node, sd_bus_message* call, sd_bus_error*) {
  return ArrayReply(Library(node), call, "{ss}").Send();
}

int GetTextAttributes(Node& node, sd_bus_message* call, sd_bus_error*) {
  std::int32_t offset = 0;
  if (Library(node).sd_bus_message_read(call, "i", &offset) < 0) return -EINVAL;
  // One run without attributes over the whole text.
  sd_bus_message* reply = nullptr;
  SdBus& library = Library(node);
  if (library.sd_bus_message_new_method_return(call, &reply) < 0) return -ENOMEM;
  const int r = library.sd_bus_message_append(reply, "a{ss}ii", 0u, 0, LabelText(node).Count());
  const int sent = r < 0 ? r : library.sd_bus_send(nullptr, reply, nullptr);
  library.sd_bus_message_unref(reply);
  return sent;
}

}  // namespace

InterfaceTable TextInterface(const SdBus& library) {
  return {"org.a11y.atspi.Text",
          {Start(library), Property("CharacterCount", "i", Get<TextProperty>),
           Property("CaretOffset", "i", Get<TextProperty>),
           Method("GetText", "ii", "s", Handle<GetText>),
           Method("GetCharacterAtOffset", "i", "i", Handle<GetCharacterAtOffset>),
           Method("GetStringAtOffset", "iu", "sii", Handle<GetStringAtOffset>),
           Method("GetTextAtOffset", "iu", "sii", Handle<GetTextAtOffset>),
           Method("GetNSelections", "", "i", Handle<GetNSelections>),
           Method("GetDefaultAttributes", "", "a{ss}", Handle<GetDefaultAttributes>),
           Method("GetDefaultAttributeSet", "", "a{ss}", Handle<GetDefaultAttributes>),
           Method("GetAttributes", "i", "a{ss}ii", Handle<GetTextAttributes>),
           Entry(_SD_BUS_VTABLE_END)}};
}

}  // namespace platform::atspi
