/*
 * Prints an Object tree as indented text that ParseText can read. PrintText first has CheckTree
 * apply the stricter text rules, then PrintObject and PrintValue append to one shared string,
 * recursing into children and lists. Neither of them can report an error, so they depend on that
 * check.
 */
#include "formstream/text_printer.h"

#include <cstddef>
#include <string_view>

#include "formstream/tree_check.h"

namespace formstream {
namespace {

// Printable characters inside quotes (UTF-8 as is), control characters as #NNN.
std::string QuoteText(std::string_view s) {
  // The loop would print nothing for an empty string and leave the property without a value.
  if (s.empty()) return "''";
  std::string out;
  // True while a quoted part is open. For a, line feed, b the output is 'a'#10'b': the quote
  // closes before the code and opens again after it.
  bool quoted = false;
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7F) {
      if (!quoted) out += '\'';
      quoted = true;
      out += ch;
      // A quote inside the string is doubled, or the parser would take it as the end.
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
      for (std::size_t i = 0; i < v.set.size(); ++i) out += (i ? ", " : "") + v.set[i];
      out += ']';
      break;
    case Value::Kind::kList:
      out += '(';
      for (std::size_t i = 0; i < v.list.size(); ++i) {
        // The space is needed: without it 1 and 2 would read back as 12, and 'a' and 'b' as the
        // single string a'b.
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
  // An unnamed object loses the colon too, so the parser takes the one name as the class.
  if (!object.name.empty()) out += object.name + ": ";
  out += object.class_name + "\n";
  for (const Property& p : object.properties) {
    out += pad + "  " + p.name + " = ";
    PrintValue(p.value, out);
    out += '\n';
  }
  // Children must follow the properties, since ParseObject refuses a property after a child.
  for (const Object& child : object.children) PrintObject(child, indent + 2, out);
  out += pad + "end\n";
}

}  // namespace

std::string PrintText(const Object& root) {
  CheckTree(root, "form text: ", true);
  std::string out;
  PrintObject(root, 0, out);
  return out;
}

}  // namespace formstream
