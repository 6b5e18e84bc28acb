/*
 * Parses the text form by recursive descent with one token of lookahead. Next skips white space
 * and lexes one token into tok_; the Parse methods decide by tok_ and call Next once they have
 * used it. Each of them returns with the token after its construct current, and callers depend on
 * that. Fail reports the line of tok_, the token being lexed or examined.
 */
#include "formstream/text_parser.h"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "formstream/names.h"

namespace formstream {
namespace {

// A fresh Token has type kEnd, which Next relies on when it returns early at the end of the text.
struct Token {
  enum class Type { kEnd, kIdent, kInteger, kString, kPunct };
  Type type = Type::kEnd;
  std::string text;  // kIdent: the name; kString: the decoded UTF-8; kPunct: the character
  std::int64_t integer = 0;
  int line = 1;
};

class TextParser {
 public:
  explicit TextParser(std::string_view text) : text_(text) {}

  Object Parse() {
    Next();
    if (!IsKeyword("object")) Fail("expected \"object\", found " + Describe(tok_));
    Object root = ParseObject(1);
    // One root object is allowed, so a second "object" is refused here too.
    if (tok_.type != Token::Type::kEnd) Fail(Describe(tok_) + " after the final \"end\"");
    return root;
  }

 private:
  // At the "object" keyword; on return the token after the matching "end" is current.
  Object ParseObject(int depth) {
    if (depth > kMaxDepth) Fail("objects nested deeper than " + std::to_string(kMaxDepth));
    Object object;
    // Saved before Next overwrites tok_.
    object.line = tok_.line;
    Next();
    std::string first = ExpectName("an object name or class name", false);
    // Whether the first name was the object's or the class's shows only now: "object Form1:
    // TForm1" has both, "object TForm1" just a class.
    if (IsPunct(':')) {
      Next();
      object.name = std::move(first);
      object.class_name = ExpectName("a class name", false);
    } else {
      object.class_name = std::move(first);
    }
    const std::string label = ObjectLabel(object);
    for (;;) {
      if (tok_.type == Token::Type::kEnd) {
        Fail("object " + label + " has no \"end\"");
      } else if (IsKeyword("end")) {
        Next();
        return object;
      } else if (IsKeyword("object")) {
        object.children.push_back(ParseObject(depth + 1));
      } else if (tok_.type == Token::Type::kIdent) {
        // The binary form stores all properties ahead of the children, so the text must keep that
        // order as well.
        if (!object.children.empty()) {
          Fail("property " + Quoted(tok_.text) + " after a child object of " + label);
        }
        Property& p = object.properties.emplace_back();
        p.line = tok_.line;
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
        // Any spelling of true or false becomes a boolean, never an identifier.
        if (EqualsNoCase(tok_.text, "true")) {
          v.kind = Value::Kind::kTrue;
        } else if (EqualsNoCase(tok_.text, "false")) {
          v.kind = Value::Kind::kFalse;
        } else if (!IsTextKeyword(tok_.text)) {
          v.kind = Value::Kind::kIdent;
          v.text = ExpectName("an identifier", true);
          // Returns at once because ExpectName has already moved on; the Next below would skip a
          // token.
          return v;
        } else {
          // A keyword here means that the value is missing, as in "Caption = end", and leads to
          // the error at the bottom.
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
          // Each comma must be followed by a member, so "[a,]" fails in ExpectName.
          for (;;) {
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
          // Items are separated by white space alone, as in "(1 2)". A comma reaches ParseValue,
          // which refuses it.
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
    // Next takes dots into an identifier without checking them, so "Font." or "a..b" is first
    // refused here.
    if (tok_.type != Token::Type::kIdent ||
        !(dotted ? IsDottedName(tok_.text) : IsIdentifier(tok_.text))) {
      Fail("expected " + std::string(what) + ", found " + Describe(tok_));
    }
    // The binary form stores a name's length in one byte.
    if (tok_.text.size() > kMaxShortString) Fail("name longer than 255 bytes");
    // The text is moved out first because Next replaces tok_.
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
    // Gives NUL past the end. A NUL in the text looks the same, so the loops ask AtEnd as well.
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  bool AtEnd() const { return pos_ >= text_.size(); }

  void Next() {
    while (!AtEnd()) {
      char c = Peek();
      if (c == '\n') {
        // Lines are counted only here, which is enough because no token may span a line break.
        ++line_;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        break;
      }
      ++pos_;
    }
    tok_ = Token{};
    // Set before lexing, so an error inside the token reports its own line and not the previous
    // token's.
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
      // Capping the magnitude at 2^31 keeps the next multiplication within 64 bits, however many
      // digits follow; too_big remembers that the true value was larger.
      if (magnitude > std::int64_t{1} << 31) {
        too_big = true;
        magnitude = std::int64_t{1} << 31;
      }
      ++pos_;
    }
    // Refuses "12abc" and "1.5" as a whole instead of splitting them into two tokens.
    if (!AtEnd() && (IsIdentChar(Peek()) || Peek() == '.')) Fail("malformed number");
    std::int64_t value = negative ? -magnitude : magnitude;
    // 2147483648 gets past the cap test because it equals 2^31. With a minus sign it is the
    // smallest int32 and is accepted; without one it exceeds the maximum and fails.
    if (too_big || value > std::numeric_limits<std::int32_t>::max()) {
      Fail("integer does not fit in 32 bits");
    }
    tok_.type = Token::Type::kInteger;
    tok_.integer = value;
  }

  // Quoted parts ('' stands for a quote) and #NNN character codes, written without spaces.
  void LexString() {
    tok_.type = Token::Type::kString;
    // Adjacent parts form one string: 'a'#10'b' is a, a line feed and b. A space ends the string.
    while (!AtEnd() && (Peek() == '\'' || Peek() == '#')) {
      if (Peek() == '\'') {
        ++pos_;
        for (;;) {
          if (AtEnd() || Peek() == '\n' || Peek() == '\r') Fail("string not closed on its line");
          char c = text_[pos_++];
          if (c == '\'') {
            // A second quote directly after the first stands for one quote and the part goes on,
            // so 'it''s' gives it's. Any other character means the part is closed.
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
          // Testing after each digit also keeps code small enough that the multiplication cannot
          // overflow.
          if (code > 0x10FFFF) Fail("character code out of range");
          ++pos_;
        }
        // Surrogates are not characters and have no valid UTF-8 encoding.
        if (code >= 0xD800 && code <= 0xDFFF) Fail("character code is a surrogate");
        AppendUtf8(tok_.text, code);
      }
    }
    // Bytes inside quotes were copied unchecked, so the finished string is tested as a whole.
    if (!IsValidUtf8(tok_.text)) Fail("string is not valid UTF-8");
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw FormStreamError("form text: line " + std::to_string(tok_.line) + ": " + what);
  }

  // A view of the caller's text, which must stay alive while parsing.
  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
  Token tok_;
};

}  // namespace

Object ParseText(std::string_view text) {
  return TextParser(text).Parse();
}

}  // namespace formstream
