// Checks the built program file as Windows sees it: a 32-bit x86 GUI program that needs no DLL
// beyond the system's own, carrying the stored form, the icon in six sizes, the manifest and a
// version resource with this version, product name and copyright.
//   resource-check PROGRAM.exe TFORM1.bin VERSION PRODUCT COPYRIGHT
// Prints one line per check and exits 1 when any fails.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Shared by the whole run: Expect raises it, and main prints it and turns it into the exit code.
int failures = 0;

// Records a result and goes on, so one run lists the failures of independent checks together. A
// caller whose next step needs the checked data has to test it again and return, as CheckIcon and
// CheckVersion do.
void Expect(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++failures;
}

// A file that cannot be opened gives an empty vector, the same as an empty file; main reports that
// for the program itself.
std::vector<std::uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies a T out of the bytes instead of casting a pointer, because a structure in the file need
// not be aligned for its type. When the file is too short to hold it, the result stays zeroed, and
// the signature comparisons in CheckHeaders then fail.
template <class T>
T At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  T value{};
  if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// The headers, read from the file itself.
void CheckHeaders(const std::vector<std::uint8_t>& file) {
  const auto dos = At<IMAGE_DOS_HEADER>(file, 0);
  const auto nt = At<IMAGE_NT_HEADERS32>(file, static_cast<std::size_t>(dos.e_lfanew));
  Expect(dos.e_magic == IMAGE_DOS_SIGNATURE && nt.Signature == IMAGE_NT_SIGNATURE, "PE file");
  Expect(nt.FileHeader.Machine == IMAGE_FILE_MACHINE_I386, "for i386");
  Expect(nt.OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC, "PE32 (32-bit)");
  Expect(nt.OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI, "GUI subsystem");

  // The imported DLLs, through the section table from RVAs to file offsets.
  const std::size_t sections = static_cast<std::size_t>(dos.e_lfanew) + sizeof(DWORD) +
                               sizeof(IMAGE_FILE_HEADER) + nt.FileHeader.SizeOfOptionalHeader;
  // Turns an address in the loaded image into a position in the file. With a section at
  // VirtualAddress 0x2000, SizeOfRawData 0x400 and PointerToRawData 0x1200, RVA 0x2010 becomes
  // 0x1210. An RVA that no section's file data covers gives file.size(), which callers must treat
  // as not found.
  auto offset_of = [&](DWORD rva) -> std::size_t {
    for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
      const auto s = At<IMAGE_SECTION_HEADER>(file, sections + i * sizeof(IMAGE_SECTION_HEADER));
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData) {
        return rva - s.VirtualAddress + s.PointerToRawData;
      }
    }
    return file.size();
  };
  const DWORD imports =
      nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  std::vector<std::string> dlls;
  // The import table carries no count: a descriptor whose Name is zero ends it. An import RVA that
  // was not found starts the loop at file.size(), so nothing is read and the list stays empty.
  for (std::size_t at = offset_of(imports); at < file.size();
       at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    const auto d = At<IMAGE_IMPORT_DESCRIPTOR>(file, at);
    if (d.Name == 0) break;
    const std::size_t name = offset_of(d.Name);
    if (name >= file.size()) break;
    // The name is zero-terminated in the file; strnlen keeps the scan from running past the end of
    // the buffer when the terminator is missing.
    dlls.emplace_back(
        reinterpret_cast<const char*>(file.data() + name),
        strnlen(reinterpret_cast<const char*>(file.data() + name), file.size() - name));
  }
  Expect(!dlls.empty(), "import table read");
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  for (const std::string& dll : dlls) {
    // Widens byte by byte, which is right for ASCII names only.
    const std::wstring wide(dll.begin(), dll.end());
    wchar_t found[MAX_PATH];
    // With an explicit path SearchPathW looks in that directory alone, so a DLL lying beside the
    // program or on PATH does not count as the system's.
    Expect(SearchPathW(system, wide.c_str(), nullptr, MAX_PATH, found, nullptr) != 0,
           "imports " + dll + ", a DLL of the system");
  }
}

// Returns a view straight into the mapped module, without a copy, so it must not be used after
// FreeLibrary. A resource that is not there gives an empty view, which the callers' comparisons
// turn into failed checks.
std::string_view Resource(HMODULE module, LPCWSTR name, LPCWSTR type) {
  HRSRC found = FindResourceW(module, name, type);
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return {};
  return {static_cast<const char*>(data), SizeofResource(module, found)};
}

void CheckForm(HMODULE module, const std::vector<std::uint8_t>& built) {
  const std::string_view form = Resource(module, L"TFORM1", MAKEINTRESOURCEW(10));  // RT_RCDATA
  Expect(form.substr(0, 4) == "TPF0", "RCDATA TFORM1 begins with TPF0");
  // Compares length and content, so a form with extra or missing bytes at its end fails too.
  Expect(form == std::string_view(reinterpret_cast<const char*>(built.data()), built.size()),
         "RCDATA TFORM1 is the compiled form (" + std::to_string(form.size()) + " bytes)");
}

#pragma pack(push, 2)
// The packing matters for the stride: the fields take 14 bytes, but with default alignment sizeof
// would be 16 and every entry after the first would be read from the wrong place.
struct GroupIconEntry {  // GRPICONDIRENTRY
  BYTE width, height, colours, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

// The group resource is only a directory: a 6-byte header with the count at offset 4, then one
// entry per image. Each image is a resource of its own, found through the entry's id, so both the
// directory and the images are checked.
void CheckIcon(HMODULE module) {
  const std::string_view group = Resource(module, L"MAINICON", MAKEINTRESOURCEW(14));
  Expect(group.size() >= 6, "group icon MAINICON");
  if (group.size() < 6) return;
  WORD count;
  std::memcpy(&count, group.data() + 4, sizeof(count));
  std::set<int> sizes;
  // The second condition keeps a count larger than the data from reading past the end; six entries
  // need 6 + 6 * 14 = 90 bytes.
  for (WORD i = 0; i < count && 6 + (i + 1) * sizeof(GroupIconEntry) <= group.size(); ++i) {
    GroupIconEntry e;
    std::memcpy(&e, group.data() + 6 + i * sizeof(GroupIconEntry), sizeof(e));
    // A byte cannot hold 256, so the directory writes that size as 0.
    const int size = e.width == 0 ? 256 : e.width;
    const std::string name = "MAINICON " + std::to_string(size) + " px";
    sizes.insert(size);
    Expect(e.bit_count == 32 && (e.height == 0 ? 256 : e.height) == size,
           name + ": square, 32 bits in the directory");
    const std::string_view image = Resource(module, MAKEINTRESOURCEW(e.id), MAKEINTRESOURCEW(3));
    if (size == 256) {
      // PNG: signature, then IHDR with width, height, bit depth 8 and colour type 6 (RGBA).
      const bool png = image.substr(0, 8) == "\x89PNG\r\n\x1a\n" && image.size() > 26;
      // PNG stores numbers with the high byte first, so 256 is 00 00 01 00. Width and height fill
      // bytes 16 to 23, with bit depth at 24 and colour type at 25. The explicit length of 8 is
      // needed because the literal contains zero bytes.
      Expect(png && image.substr(12, 4) == "IHDR" &&
                 image.substr(16, 8) == std::string_view("\0\0\1\0\0\0\1\0", 8) && image[24] == 8 &&
                 image[25] == 6,
             name + ": PNG, 256 x 256 RGBA");
    } else {
      BITMAPINFOHEADER h{};
      // An image too short for the header leaves h zeroed, and the biSize comparison fails.
      if (image.size() >= sizeof(h)) std::memcpy(&h, image.data(), sizeof(h));
      // An icon's bitmap header counts the colour rows and the mask rows together, so a 32-pixel
      // image has biHeight 64.
      Expect(h.biSize == sizeof(h) && h.biWidth == size && h.biHeight == 2 * size &&
                 h.biBitCount == 32,
             name + ": 32-bit bitmap");
    }
  }
  // Equality of the sets means that an extra size fails as well as a missing one; a repeated size
  // goes unnoticed here.
  Expect(sizes == std::set<int>{16, 32, 48, 64, 128, 256},
         "MAINICON has the sizes 256, 128, 64, 48, 32 and 16");
}

// The start tags of an XML text with their attributes, in document order.
struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;  // what follows the tag up to the next '<'
};

// A small scanner for the manifest, not a general XML parser: it expects double-quoted attribute
// values with no '>' inside them. From <a b="1">x</a> it makes one element with name a, attribute
// b = 1 and text x. Nesting is not kept, only the order of the start tags.
std::vector<Element> Elements(std::string_view xml) {
  std::vector<Element> elements;
  for (std::size_t at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at)) {
    const std::size_t end = xml.find('>', at);
    if (end == std::string_view::npos) break;
    const std::string_view tag = xml.substr(at + 1, end - at - 1);
    at = end;
    if (tag.empty() || tag[0] == '/' || tag[0] == '?' || tag[0] == '!') continue;
    Element e;
    std::size_t i = tag.find_first_of(" \t\r\n/");
    e.name = tag.substr(0, i);
    while (i != std::string_view::npos && i < tag.size()) {
      const std::size_t eq = tag.find('=', i);
      if (eq == std::string_view::npos) break;
      // If there is no opening quote, open + 1 wraps to 0 and close may find something unrelated;
      // the next line tests open as well, so that value is not used.
      const std::size_t open = tag.find('"', eq), close = tag.find('"', open + 1);
      if (open == std::string_view::npos || close == std::string_view::npos) break;
      std::string_view key = tag.substr(i, eq - i);
      // Drops the white space between the previous value and this key. For a key of nothing but
      // white space the search gives npos, which min limits to the key's length.
      key.remove_prefix(std::min(key.find_first_not_of(" \t\r\n"), key.size()));
      e.attributes[std::string(key)] = tag.substr(open + 1, close - open - 1);
      i = close + 1;
    }
    const std::size_t next = xml.find('<', end);
    e.text = xml.substr(end + 1, next == std::string_view::npos ? 0 : next - end - 1);
    elements.push_back(std::move(e));
  }
  return elements;
}

void CheckManifest(HMODULE module) {
  const std::string_view manifest = Resource(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  Expect(!manifest.empty(), "manifest, resource type 24 id 1");
  // A byte-order mark would come before "<?xml" and fail the first comparison. A missing encoding
  // gives npos, which is not below 40.
  Expect(manifest.substr(0, 5) == "<?xml" && manifest.find("encoding=\"UTF-8\"") < 40,
         "manifest in UTF-8 without a byte-order mark");
  // Asks only for the length needed; with MB_ERR_INVALID_CHARS the call returns 0 on a malformed
  // sequence.
  Expect(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, manifest.data(),
                             static_cast<int>(manifest.size()), nullptr, 0) > 0,
         "manifest is valid UTF-8");

  const std::vector<Element> elements = Elements(manifest);
  // Finds the nth element of that name, counting from 0 in document order. The counter goes down
  // only on a matching name, because && skips nth-- otherwise. The identity checks below depend on
  // this order: 0 is the program, 1 the common controls.
  auto find = [&](std::string_view name, int nth = 0) -> const Element* {
    for (const Element& e : elements) {
      if (e.name == name && nth-- == 0) return &e;
    }
    return nullptr;
  };
  // Passes when all wanted attributes are present with exactly these values; further attributes
  // are ignored. A null element, meaning find had no match, fails the check.
  auto has = [&](const Element* e, const std::map<std::string, std::string>& want,
                 const std::string& what) {
    bool ok = e != nullptr;
    for (const auto& [key, value] : want) {
      if (!ok) break;
      const auto it = e->attributes.find(key);
      ok = it != e->attributes.end() && it->second == value;
    }
    Expect(ok, what);
  };
  has(find("assembly"), {{"manifestVersion", "1.0"}}, "manifest version 1.0");
  has(find("assemblyIdentity", 0),
      {{"version", "1.0.0.0"},
       {"name", "CompanyName.ProductName.YourApp"},
       {"type", "win32"},
       {"processorArchitecture", "*"}},
      "assembly identity of the program");
  const Element* description = find("description");
  Expect(description && description->text == "Your application description here.", "description");
  has(find("assemblyIdentity", 1),
      {{"name", "Microsoft.Windows.Common-Controls"},
       {"version", "6.0.0.0"},
       {"type", "win32"},
       {"processorArchitecture", "*"},
       {"language", "*"},
       {"publicKeyToken", "6595b64144ccf1df"}},
      "dependency on the version 6 common controls");
  const Element* dependency = find("dependentAssembly");
  Expect(dependency && find("dependency"), "the common controls are a dependent assembly");
  has(find("requestedExecutionLevel"), {{"level", "asInvoker"}, {"uiAccess", "false"}},
      "requested execution level asInvoker, no UI access");
  Expect(find("assemblyIdentity", 2) == nullptr, "no other assembly identity");
}

std::wstring Wide(std::string_view text) {
  std::wstring wide(text.size(), L'\0');
  wide.resize(static_cast<std::size_t>(
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          static_cast<int>(wide.size()))));
  return wide;
}

// The version resource as Explorer reads it: the numbers of the fixed part, and the strings of
// the language and code page it lists first.
void CheckVersion(const std::wstring& program, std::string_view version, std::string_view name,
                  std::string_view copyright) {
  DWORD handle = 0;
  // The size is 0 when the file has no version resource, which leaves info empty and fails the
  // check below.
  std::vector<std::uint8_t> info(GetFileVersionInfoSizeW(program.c_str(), &handle));
  const bool read =
      !info.empty() &&
      GetFileVersionInfoW(program.c_str(), 0, static_cast<DWORD>(info.size()), info.data());
  Expect(read, "version resource");
  if (!read) return;

  unsigned major = 0, minor = 0, patch = 0;
  std::sscanf(std::string(version).c_str(), "%u.%u.%u", &major, &minor, &patch);
  // MAKELONG takes the low word first. Version 1.2.3 gives high 0x00010002 and low 0x00030000,
  // that is 1.2.3.0.
  const DWORD high = MAKELONG(minor, major), low = MAKELONG(0, patch);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT size = 0;
  // VerQueryValueW hands back a pointer into info rather than a copy, so info must outlive fixed,
  // translation and the string values.
  const bool has_fixed =
      VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &size) &&
      size >= sizeof(VS_FIXEDFILEINFO) && fixed->dwSignature == VS_FFI_SIGNATURE;
  Expect(has_fixed && fixed->dwFileVersionMS == high && fixed->dwFileVersionLS == low &&
             fixed->dwProductVersionMS == high && fixed->dwProductVersionLS == low,
         "file and product version " + std::string(version) + ".0");
  Expect(has_fixed && fixed->dwFileType == VFT_APP, "the version resource is an application's");

  struct Translation {
    WORD language, code_page;
  }* translation = nullptr;
  const bool has_translation = VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                                              reinterpret_cast<void**>(&translation), &size) &&
                               size >= sizeof(Translation);
  Expect(has_translation, "the version strings' language");
  if (!has_translation) return;
  wchar_t block[32];
  // Language 0x0409 with code page 0x04B0 gives \StringFileInfo\040904b0\, the 25 characters of
  // which fit the block with their terminator.
  std::swprintf(block, 32, L"\\StringFileInfo\\%04x%04x\\", translation->language,
                translation->code_page);
  auto value = [&](const wchar_t* key) -> std::wstring {
    wchar_t* text = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(block) + key;
    if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&text), &length) ||
        !text) {
      return L"(none)";
    }
    // Stops at the terminator if there is one within length, so it does not become part of the
    // compared string.
    return std::wstring(text, wcsnlen(text, length));
  };
  const struct {
    const wchar_t* key;
    std::string_view want;
  } strings[] = {{L"ProductName", name},
                 {L"ProductVersion", version},
                 {L"FileVersion", version},
                 {L"LegalCopyright", copyright}};
  for (const auto& s : strings) {
    Expect(value(s.key) == Wide(s.want), "version string " +
                                             std::string(s.key, s.key + wcslen(s.key)) + " is \"" +
                                             std::string(s.want) + "\"");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr,
                 "usage: resource-check PROGRAM.exe TFORM1.bin VERSION PRODUCT COPYRIGHT\n");
    return 2;
  }
  const std::vector<std::uint8_t> file = ReadFile(argv[1]);
  Expect(!file.empty(), std::string("read ") + argv[1]);
  CheckHeaders(file);

  const std::string path = argv[1];
  const std::wstring wide(path.begin(), path.end());
  // Maps the file for its resources only: no code of the program runs and its imports are not
  // loaded.
  HMODULE module = LoadLibraryExW(wide.c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  Expect(module != nullptr, "the program loads as a resource module");
  if (module) {
    CheckForm(module, ReadFile(argv[2]));
    CheckIcon(module);
    CheckManifest(module);
    // Must stay after the three checks, whose views point into the module.
    FreeLibrary(module);
  }
  // Reads the file by its path, not through module, so it runs even when the load above failed.
  CheckVersion(wide, argv[3], argv[4], argv[5]);
  std::printf("%d check(s) failed\n", failures);
  return failures == 0 ? 0 : 1;
}
