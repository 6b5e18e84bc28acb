// Feeds arbitrary bytes to the form stream reader and to the form that applies a stream.
//
// Neither may crash, hang or read out of bounds; malformed input must come out as
// FormStreamError (or the component layer's Exception). A stream that reads must survive the
// trips through the binary writer and the text form unchanged; a difference aborts, which
// libFuzzer reports like a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "forms/components.h"
#include "forms/form_loader.h"
#include "formstream/binary_reader.h"
#include "formstream/binary_writer.h"
#include "formstream/text_parser.h"
#include "formstream/text_printer.h"
#include "unit1.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "form_stream_fuzz: %s%s%s\n", what, detail.empty() ? "" : ": ",
               detail.c_str());
  std::abort();
}

// Writes, prints and parses a tree that was read without error: each way back must give the
// same tree.
void CheckRoundTrips(const formstream::Object& tree) {
  std::vector<std::uint8_t> written;
  try {
    written = formstream::WriteBinary(tree);
  } catch (const formstream::FormStreamError& e) {
    Fail("WriteBinary refused a tree that ReadBinary gave", e.what());
  }
  try {
    if (formstream::ReadBinary(written) != tree) Fail("binary round trip changed the tree");
  } catch (const formstream::FormStreamError& e) {
    Fail("ReadBinary refused what WriteBinary wrote", e.what());
  }

  // The text form has words of its own (object, end, True, False) that a binary stream may
  // use as names; such a tree is refused by PrintText and has no text form to check.
  std::string text;
  try {
    text = formstream::PrintText(tree);
  } catch (const formstream::FormStreamError&) {
    return;
  }
  try {
    if (formstream::ParseText(text) != tree) Fail("text round trip changed the tree", text);
  } catch (const formstream::FormStreamError& e) {
    Fail("ParseText refused what PrintText printed", std::string(e.what()) + "\n" + text);
  }
}

// The main window read from the stream, or from a parsed text form as form-compiler applies
// it, owned as the program owns it; errors are expected.
template <class Source>
void CheckForm(const Source& source) {
  try {
    TComponent owner(nullptr);
    TForm1& form = owner.CreateComponent<TForm1>();
    ReadState(form, TForm1::Published, source);
  } catch (const std::exception&) {
  }
}

// A text form that parses must print, and parse back to the same tree.
void CheckText(std::string_view input) {
  formstream::Object tree;
  try {
    tree = formstream::ParseText(input);
  } catch (const formstream::FormStreamError&) {
    return;
  }
  CheckForm(tree);
  std::string text;
  try {
    text = formstream::PrintText(tree);
  } catch (const formstream::FormStreamError& e) {
    Fail("PrintText refused a tree that ParseText gave", e.what());
  }
  try {
    if (formstream::ParseText(text) != tree) Fail("text round trip changed the tree", text);
  } catch (const formstream::FormStreamError& e) {
    Fail("ParseText refused what PrintText printed", std::string(e.what()) + "\n" + text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  bool read = false;
  formstream::Object tree;
  try {
    tree = formstream::ReadBinary(bytes);
    read = true;
  } catch (const formstream::FormStreamError&) {
  }
  if (read) CheckRoundTrips(tree);
  CheckText(std::string_view(reinterpret_cast<const char*>(data), size));
  CheckForm(bytes);
  return 0;
}
