// form-compiler: turns the text form of a stored form into the binary form stream, checked
// against the program's form classes, and prints a binary stream back as text.
//
//   form-compiler INPUT.form -o OUTPUT.bin
//   form-compiler --dump INPUT.bin
//
// Every failure is one line on stderr and exit code 2; a --help or --version that cannot be
// written, exit code 1.

#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "carpet_version.h"
#include "file_writer.h"
#include "forms/form_loader.h"
#include "forms/property_reader.h"
#include "formstream/binary_reader.h"
#include "formstream/binary_writer.h"
#include "formstream/text_parser.h"
#include "formstream/text_printer.h"
#include "text/escape.h"
#include "unit1.h"

namespace {

constexpr int kFailure = 2;

constexpr std::string_view kUsage =
    "usage: form-compiler INPUT.form -o OUTPUT.bin   compile a text form to a binary stream\n"
    "                                                (-o - for standard output)\n"
    "       form-compiler --dump INPUT.bin           print a binary stream as text\n"
    "       form-compiler --help                     print this help\n"
    "       form-compiler --version                  print the name and version\n";

struct Failure {
  std::string message;
};

[[noreturn]] void Fail(std::string message) {
  throw Failure{std::move(message)};
}

std::string ReadFile(const std::string& path) {
  const std::string name = text::Escaped(path);
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) Fail(name + ": is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(name + ": cannot open for reading");
  try {
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) Fail(name + ": read error");
    return data;
  } catch (const std::ios_base::failure&) {
    Fail(name + ": read error");
  }
}

void WriteFile(const std::string& path, std::string_view data) {
  if (std::string error = tools::WriteOutput(path, data); !error.empty()) Fail(error);
}

// Applies the form to an object of its class, as the program does at start-up, only with no
// window: every class, property, value type and method name is checked against the classes and
// the published tables the program is built with. Nothing of the program is made but the form.
void Check(const std::string& input, const formstream::Object& root) {
  try {
    TForm1 form(nullptr);
    ReadState(form, TForm1::Published, root);
  } catch (const EStoredForm& e) {
    Fail(text::Escaped(input) + ":" + std::to_string(e.Line) + ": " + e.what());
  }
}

void Compile(const std::string& input, const std::string& output) {
  std::string text = ReadFile(input);
  std::vector<std::uint8_t> binary;
  try {
    const formstream::Object root = formstream::ParseText(text);
    Check(input, root);
    binary = formstream::WriteBinary(root);
  } catch (const formstream::FormStreamError& e) {
    Fail(text::Escaped(input) + ": " + e.what());
  }
  WriteFile(output, {reinterpret_cast<const char*>(binary.data()), binary.size()});
}

void Dump(const std::string& input) {
  std::string data = ReadFile(input);
  std::string printed;
  try {
    auto bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    printed = formstream::PrintText(formstream::ReadBinary({bytes, data.size()}));
  } catch (const formstream::FormStreamError& e) {
    Fail(text::Escaped(input) + ": " + e.what());
  }
  WriteFile("-", printed);
}

int Run(const std::vector<std::string_view>& args) {
  bool dump = false;
  std::optional<std::string> input, output;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      return tools::PrintInfo("form-compiler", kUsage);
    } else if (arg == "--version") {
      return tools::PrintInfo("form-compiler",
                              std::string("form-compiler ") + kCarpetVersion + "\n");
    } else if (arg == "--dump") {
      dump = true;
    } else if (arg == "-o") {
      if (i + 1 == args.size()) Fail("-o needs a file name");
      if (output) Fail("-o given twice");
      output = std::string(args[++i]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      Fail("unknown option " + text::Escaped(arg) + " (see --help)");
    } else {
      if (input) Fail("more than one input file (see --help)");
      input = std::string(arg);
    }
  }
  if (!input) Fail("no input file (see --help)");
  if (dump) {
    if (output) Fail("--dump prints to standard output and takes no -o");
    Dump(*input);
  } else {
    if (!output) Fail("no output file, give -o OUTPUT.bin (see --help)");
    Compile(*input, *output);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(std::vector<std::string_view>(argv + 1, argv + argc));
  } catch (const Failure& f) {
    std::cerr << "form-compiler: " << f.message << '\n';
  } catch (const std::exception& e) {
    std::cerr << "form-compiler: " << e.what() << '\n';
  }
  return kFailure;
}
