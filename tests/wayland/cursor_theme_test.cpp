// The cursor theme's reader on files and theme trees made here: the image nearest a size from
// well-formed files, nothing from broken or hostile ones, and the arrow's file found through
// XCURSOR_PATH, Inherits chains and loops as the desktop's toolkits find it.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/wayland/wl_cursor_theme.h"

namespace {

namespace fs = std::filesystem;
using platform::wayland::CursorImage;
using platform::wayland::CursorSearchPath;
using platform::wayland::FindArrowFile;
using platform::wayland::ReadCursorFile;

constexpr std::uint32_t kImage = 0xfffd0002, kComment = 0xfffe0001;

// One chunk of a file: an image whose pixels are all fill, or another type.
struct Chunk {
  std::uint32_t nominal, width, height, hot_x = 0, hot_y = 0, fill = 0xFF000000;
  std::uint32_t type = kImage;
};

void Put(std::string& bytes, std::size_t at, std::uint32_t word) {
  if (bytes.size() < at + 4) bytes.resize(at + 4);
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(word >> (8 * i));
}

std::uint32_t TocBytes(std::size_t chunks) {
  return static_cast<std::uint32_t>(16 + 12 * chunks);
}

// An Xcursor file: header, table of contents, then the chunks in order.
std::string Xcursor(const std::vector<Chunk>& chunks) {
  std::string bytes;
  Put(bytes, 0, 0x72756358);  // "Xcur"
  Put(bytes, 4, 16);
  Put(bytes, 8, 0x10000);
  Put(bytes, 12, static_cast<std::uint32_t>(chunks.size()));
  std::size_t position = TocBytes(chunks.size());
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const Chunk& c = chunks[i];
    Put(bytes, 16 + 12 * i, c.type);
    Put(bytes, 20 + 12 * i, c.nominal);
    Put(bytes, 24 + 12 * i, static_cast<std::uint32_t>(position));
    const std::uint32_t words[] = {36,       c.type,  c.nominal, 1, c.width,
                                   c.height, c.hot_x, c.hot_y,   50};
    for (std::uint32_t word : words) {
      Put(bytes, position, word);
      position += 4;
    }
    const std::uint64_t pixels = c.type == kImage ? std::uint64_t{c.width} * c.height : 0;
    for (std::uint64_t p = 0; p < pixels && p < 1 << 20; ++p, position += 4)
      Put(bytes, position, c.fill);
  }
  return bytes;
}

std::string Patched(std::string bytes, std::size_t at, std::uint32_t word) {
  Put(bytes, at, word);
  return bytes;
}

class CursorFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "cursor-theme-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& path, const std::string& bytes) {
    const std::string full = dir_ + "/" + path;
    fs::create_directories(fs::path(full).parent_path());
    std::ofstream(full, std::ios::binary) << bytes;
    return full;
  }
  // A theme folder under root with an index.theme naming what it inherits, and the cursors given.
  void Theme(const std::string& root, const std::string& name, const std::string& inherits,
             const std::vector<std::string>& cursors = {}) {
    if (!inherits.empty())
      Write(root + "/" + name + "/index.theme", "[Icon Theme]\nInherits=" + inherits + "\n");
    for (const std::string& cursor : cursors) Write(root + "/" + name + "/cursors/" + cursor, "x");
    fs::create_directories(dir_ + "/" + root + "/" + name);
  }

  std::string dir_;
};

TEST_F(CursorFiles, TheImageNearestTheSizeIsReadAndABrokenFileReadsAsNone) {
  const Chunk small{24, 24, 24, 4, 3, 0xFF111111}, middle{32, 32, 32, 5, 6, 0xFF222222},
      large{48, 48, 48, 7, 8, 0xFF333333};
  const std::string sizes = Xcursor({small, middle, {32, 32, 32, 0, 0, 0xFF999999}, large});
  const std::string one = Xcursor({small});
  // Offsets in the file of one image: its table entry, its chunk header.
  const std::size_t toc = 16, chunk = TocBytes(1);
  struct Want {
    int width, height, hot_x, hot_y;
    std::uint32_t fill;
  };
  const struct {
    const char* name;
    std::string bytes;
    int size;
    std::optional<Want> want;
  } cases[] = {
      {"one image at its size", one, 24, Want{24, 24, 4, 3, 0xFF111111}},
      {"one image at another size", one, 64, Want{24, 24, 4, 3, 0xFF111111}},
      {"the nearest size below", sizes, 30, Want{32, 32, 5, 6, 0xFF222222}},
      {"as near as two: the first, in its first frame", sizes, 40, Want{32, 32, 5, 6, 0xFF222222}},
      {"larger than all", sizes, 200, Want{48, 48, 7, 8, 0xFF333333}},
      {"an image among other chunks", Xcursor({{0, 0, 0, 0, 0, 0, kComment}, small}), 24,
       Want{24, 24, 4, 3, 0xFF111111}},
      {"a hot spot on the far edge", Xcursor({{24, 24, 24, 24, 24}}), 24,
       Want{24, 24, 24, 24, 0xFF000000}},
      {"empty", "", 24, std::nullopt},
      {"truncated header", one.substr(0, 10), 24, std::nullopt},
      {"not Xcursor", Patched(one, 0, 0x6E676950), 24, std::nullopt},
      {"header size beyond the end", Patched(one, 4, 0xFFFFFFF0), 24, std::nullopt},
      {"header size too small", Patched(one, 4, 4), 24, std::nullopt},
      {"table beyond the end", Patched(one, 12, 1000), 24, std::nullopt},
      {"a table of billions", Patched(one, 12, 0xFFFFFFFF), 24, std::nullopt},
      {"chunk beyond the end", Patched(one, toc + 8, 0x7FFFFFF0), 24, std::nullopt},
      {"chunk header cut short", one.substr(0, chunk + 20), 24, std::nullopt},
      {"chunk of another type than its entry", Patched(one, chunk + 4, kComment), 24, std::nullopt},
      {"chunk of another size than its entry", Patched(one, chunk + 8, 25), 24, std::nullopt},
      {"chunk header size too small", Patched(one, chunk, 20), 24, std::nullopt},
      {"chunk header size past the pixels", Patched(one, chunk, 0xFFFFFFFF), 24, std::nullopt},
      {"huge width", Patched(one, chunk + 16, 0x8000), 24, std::nullopt},
      {"huge height", Patched(one, chunk + 20, 0xFFFFFFFF), 24, std::nullopt},
      {"no width", Patched(one, chunk + 16, 0), 24, std::nullopt},
      {"hot spot outside", Patched(one, chunk + 24, 25), 24, std::nullopt},
      {"pixels cut short", one.substr(0, one.size() - 1), 24, std::nullopt},
      {"no image chunk", Xcursor({{0, 0, 0, 0, 0, 0, kComment}}), 24, std::nullopt},
      {"no chunk at all", Xcursor({}), 24, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<CursorImage> got = ReadCursorFile(Write("cursor", c.bytes), c.size);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->width, c.want->width);
    EXPECT_EQ(got->height, c.want->height);
    EXPECT_EQ(got->hot_x, c.want->hot_x);
    EXPECT_EQ(got->hot_y, c.want->hot_y);
    ASSERT_EQ(got->pixels.size(), static_cast<std::size_t>(c.want->width * c.want->height));
    EXPECT_EQ(got->pixels.front(), c.want->fill);
    EXPECT_EQ(got->pixels.back(), c.want->fill);
  }
}

// What is not a regular file, or is too large to be a cursor, is not read, and nothing waits.
TEST_F(CursorFiles, OnlyARegularFileOfACursorsSizeIsRead) {
  const std::string one = Xcursor({{24, 24, 24}});
  // Past 16 MiB, though the start is a sound file.
  const std::string large = Write("large", one);
  ASSERT_EQ(truncate(large.c_str(), 17 << 20), 0);
  EXPECT_FALSE(ReadCursorFile(large, 24));
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(ReadCursorFile(fifo, 24));
  EXPECT_FALSE(ReadCursorFile(dir_, 24));
  EXPECT_FALSE(ReadCursorFile(dir_ + "/missing", 24));
  // Through a link, as themes link their names to one another.
  Write("real", one);
  ASSERT_EQ(symlink("real", (dir_ + "/link").c_str()), 0);
  EXPECT_TRUE(ReadCursorFile(dir_ + "/link", 24));
}

TEST_F(CursorFiles, TheSearchPathIsXcursorPathOrTheUsualFolders) {
  using Path = std::vector<std::string>;
  EXPECT_EQ(CursorSearchPath("~/a:/b::~", nullptr, "/home/u"),
            (Path{"/home/u/a", "/b", "/home/u"}));
  EXPECT_EQ(CursorSearchPath("~/a:/b", "/data", nullptr), (Path{"/b"}));
  EXPECT_EQ(CursorSearchPath(nullptr, "/data", "/home/u"),
            (Path{"/data/icons", "/home/u/.icons", "/usr/share/icons", "/usr/share/pixmaps"}));
  EXPECT_EQ(CursorSearchPath("", "", "/home/u"),
            (Path{"/home/u/.local/share/icons", "/home/u/.icons", "/usr/share/icons",
                  "/usr/share/pixmaps"}));
  EXPECT_EQ(CursorSearchPath(nullptr, nullptr, ""),
            (Path{"/usr/share/icons", "/usr/share/pixmaps"}));
}

TEST_F(CursorFiles, TheArrowIsFoundThroughInheritsNearestFirstThenInTheDefaultTheme) {
  const std::vector<std::string> path{dir_ + "/first", dir_ + "/second"};
  // Asked -> Middle (in the second folder) -> Far, which has the arrow by its other name.
  Theme("first", "Asked", "Middle");
  Theme("second", "Middle", "Far");
  Theme("first", "Far", "", {"left_ptr"});
  // Both -> Near, Deep; Near -> Deeper. Near's comes before Deeper's; "default" before "left_ptr".
  Theme("first", "Both", "Deeper, Near; Unknown");
  Theme("first", "Deeper", "Deepest");
  Theme("second", "Near", "", {"left_ptr", "default"});
  Theme("first", "Deepest", "", {"default"});
  // Of a theme in two folders, the first folder's arrow counts.
  Theme("first", "Twice", "", {"left_ptr"});
  Theme("second", "Twice", "", {"left_ptr"});
  // A loop, a name that is a path, a folder that links to itself.
  Theme("first", "Loop1", "Loop2, ../first/Far, /etc");
  Theme("second", "Loop2", "Loop1, Loop2");
  ASSERT_EQ(symlink("Self", (dir_ + "/first/Self").c_str()), 0);
  // A cursor that is a link to itself.
  fs::create_directories(dir_ + "/first/Broken/cursors");
  ASSERT_EQ(symlink("default", (dir_ + "/first/Broken/cursors/default").c_str()), 0);
  const struct {
    const char* theme;
    std::string want;  // empty: none
  } without_default[] = {
      {"Asked", "/first/Far/cursors/left_ptr"},
      {"Both", "/second/Near/cursors/default"},
      {"Twice", "/first/Twice/cursors/left_ptr"},
      {"Loop1", ""},
      {"Self", ""},
      {"Broken", ""},
      {"Missing", ""},
      {"", ""},
  };
  for (const auto& c : without_default) {
    SCOPED_TRACE(c.theme);
    EXPECT_EQ(FindArrowFile(path, c.theme), c.want.empty() ? "" : dir_ + c.want);
  }
  // With a default theme, which inherits from another, what has no arrow takes its.
  Theme("second", "default", "Far");
  for (const char* theme : {"Loop1", "Self", "Broken", "Missing", ""}) {
    SCOPED_TRACE(theme);
    EXPECT_EQ(FindArrowFile(path, theme), dir_ + "/first/Far/cursors/left_ptr");
  }
  EXPECT_EQ(FindArrowFile(path, "Both"), dir_ + "/second/Near/cursors/default");
  // Through XCURSOR_PATH, with ~ for home.
  EXPECT_EQ(FindArrowFile(CursorSearchPath("~/second:~/first", nullptr, dir_.c_str()), "Twice"),
            dir_ + "/second/Twice/cursors/left_ptr");
}

}  // namespace
