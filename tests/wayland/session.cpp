/*
 * Runs a headless sway or weston in a temporary directory, observes it through command-line tools,
 * and drives pointer and keyboard as a Wayland client. The compositor side writes a config, spawns
 * the process, and answers questions by running swaymsg, grim or weston-screenshooter and decoding
 * what they give as JSON, PPM or PNG. The input side opens its own connection to the compositor's
 * socket, collects the virtual device managers from the registry, and hands over a keymap before
 * it sends a key. Each input event ends in a roundtrip, so events take effect in the order of the
 * calls.
 */
#include "session.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/input-event-codes.h>
#include <png.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "fixture.h"
#include "spawn_program.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "virtual-pointer-unstable-v1-client-protocol.h"

namespace wl_test {

namespace {

// Reads errno, so call it straight after the failing call, before anything else can overwrite it.
std::string SystemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Runs argv with extra variables and returns its standard output and exit status.
struct RunResult {
  // -1 cannot be mistaken for an exit status, which lies between 0 and 255.
  int status = -1;
  std::string out;
};
RunResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& extra) {
  int out[2];
  // O_CLOEXEC keeps stray copies of the ends out of executed programs. A stray write end would
  // hold off the end of file that the read loop waits for.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error(SystemError("pipe"));
  pid_t pid = -1;
  try {
    pid = gui::Spawn(
        argv,
        {.environment = gui::Environment(extra), .stderr_path = "/dev/null", .stdout_fd = out[1]});
  } catch (...) {
    // No object owns the two descriptors, so they are closed by hand before the exception goes on.
    close(out[0]);
    close(out[1]);
    throw;
  }
  // The parent's own write end has to go before reading; while it is open, read would block
  // instead of reporting the end.
  close(out[1]);
  RunResult result;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n > 0) {
      result.out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      // Ends at end of file or on a real error, keeping what was read so far; an interrupted read
      // is tried again.
      break;
    }
  }
  close(out[0]);
  int status = 0;
  // Waiting comes after the pipe is drained: a child blocked on a full pipe would not exit, and
  // both sides would hang.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program ended by a signal counts as -1, so callers that test for 0 see a failure.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Just enough JSON for swaymsg's tree. An object keeps its keys and values side by side: a
// vector of a type still being defined is allowed, a pair holding one is not.
struct Json {
  // Also holds the literals: true is 1, false and null are 0.
  double number = 0;
  // Set for strings alone, which tells an empty title from a null one.
  std::optional<std::string> string;
  std::vector<Json> items;  // of an array
  std::vector<std::string> keys;
  std::vector<Json> values;  // of an object, one per key
  // Linear search in which the first of duplicate keys wins. Gives nullptr for a missing key and
  // for a value that is not an object. The pointer leads into this node, so it lives no longer
  // than the node does.
  const Json* Get(std::string_view key) const {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == key) return &values[i];
    }
    return nullptr;
  }
  const std::string* String() const { return string ? &*string : nullptr; }
  double Number() const { return number; }
};

// A recursive descent parser: at_ is the next unread character, and each method leaves it just
// behind what it consumed. It holds a view, so the text has to outlive the parser.
class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : text_(text) {}
  // Reads one value and leaves whatever follows it unread. Malformed text ends in an exception
  // derived from std::exception, including those of std::stod, and the callers catch that type.
  Json Parse() {
    Space();
    if (at_ >= text_.size()) throw std::runtime_error("JSON: unexpected end");
    const char c = text_[at_];
    Json value;
    if (c == '{') {
      ++at_;
      Space();
      // The empty object is settled first, because the loop insists on a key. Peek has already
      // stepped over the brace when it returns true.
      if (Peek('}')) return value;
      for (;;) {
        Space();
        value.keys.push_back(ParseString());
        Space();
        Expect(':');
        value.values.push_back(Parse());
        Space();
        if (Peek('}')) return value;
        Expect(',');
      }
    }
    if (c == '[') {
      ++at_;
      Space();
      if (Peek(']')) return value;
      for (;;) {
        // After a comma a value must follow: in "[1,]" this call meets the bracket and throws.
        value.items.push_back(Parse());
        Space();
        if (Peek(']')) return value;
        Expect(',');
      }
    }
    if (c == '"') {
      value.string = ParseString();
      return value;
    }
    for (const std::string_view word : {"true", "false", "null"}) {
      if (text_.substr(at_, word.size()) == word) {
        at_ += word.size();
        value.number = word == "true";
        return value;
      }
    }
    // Gathers the characters a number may have and leaves their meaning to std::stod. For "-12.5,"
    // it takes five characters and at_ then stands on the comma.
    std::size_t end = at_;
    while (end < text_.size() && std::strchr("+-0123456789.eE", text_[end])) ++end;
    if (end == at_) throw std::runtime_error("JSON: unexpected character");
    value.number = std::stod(std::string(text_.substr(at_, end - at_)));
    at_ = end;
    return value;
  }

 private:
  void Space() {
    while (at_ < text_.size() && std::strchr(" \t\r\n", text_[at_])) ++at_;
  }
  // Consumes the character when it matches, despite the name; otherwise, or at the end of the
  // text, at_ stays put.
  bool Peek(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  void Expect(char c) {
    if (!Peek(c)) throw std::runtime_error(std::string("JSON: expected ") + c);
  }
  std::string ParseString() {
    Expect('"');
    std::string s;
    while (at_ < text_.size() && text_[at_] != '"') {
      if (text_[at_] == '\\' && at_ + 1 < text_.size()) {
        ++at_;
        const char e = text_[at_];
        s += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        if (e == 'u') at_ += 4;  // no titles of ours need it
      } else {
        s += text_[at_];
      }
      ++at_;
    }
    // Throws when the text ran out before the closing quote.
    Expect('"');
    return s;
  }
  std::string_view text_;
  std::size_t at_ = 0;
};

// Every client window in the tree: a node with a process id; only the focused one if asked.
void Windows(const Json& node, std::vector<std::pair<std::string, Rect>>& out,
             bool focused_only = false) {
  // A node is listed before its children, and tiled children before floating ones, which fixes the
  // order of the result.
  const Json* name = node.Get("name");
  const Json* rect = node.Get("rect");
  const Json* focused = node.Get("focused");
  if (node.Get("pid") && name && name->String() && rect &&
      (!focused_only || (focused && focused->Number() != 0))) {
    out.emplace_back(*name->String(), Rect{static_cast<int>(rect->Get("x")->Number()),
                                           static_cast<int>(rect->Get("y")->Number()),
                                           static_cast<int>(rect->Get("width")->Number()),
                                           static_cast<int>(rect->Get("height")->Number())});
  }
  // sway keeps floating windows in a list of their own, and the config below floats the program's
  // window, so walking "nodes" alone would miss it.
  for (const char* children : {"nodes", "floating_nodes"}) {
    const Json* list = node.Get(children);
    if (!list) continue;
    for (const Json& child : list->items) Windows(child, out, focused_only);
  }
}

// Decodes a binary PPM with one byte per channel; any other format, a broken header or missing
// pixels give nullopt.
std::optional<TRaster> ReadPpm(const std::string& data) {
  std::istringstream in(data);
  std::string magic;
  int width = 0, height = 0, max = 0;
  in >> magic >> width >> height >> max;
  // A failed extraction leaves zero in the numbers, so a cut-off header is refused here too. A
  // maximum above 255 would mean two bytes per sample.
  if (magic != "P6" || width <= 0 || height <= 0 || max != 255) return std::nullopt;
  // Exactly one whitespace byte ends the header. Skipping more could swallow a first pixel byte
  // that happens to be 0x20 or 0x0A.
  in.get();
  const std::size_t offset = static_cast<std::size_t>(in.tellg());
  // The cast makes the product a size_t. For "P6\n1280 1024\n255\n" the offset is 17 and at least
  // 17 + 3932160 bytes are needed.
  if (data.size() < offset + static_cast<std::size_t>(width) * height * 3) return std::nullopt;
  TRaster raster(width, height, clBlack);
  auto pixels = raster.Pixels();
  const auto* p = reinterpret_cast<const unsigned char*>(data.data() + offset);
  for (std::size_t i = 0; i < pixels.size(); ++i, p += 3) {
    // Packs red, green and blue into an opaque 0xAARRGGBB word: bytes 12 34 56 (hex) become
    // 0xFF123456.
    pixels[i] = 0xFF000000u | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
  }
  return raster;
}

}  // namespace

// Returns once the compositor answers, or throws with its log in the message. A refresh_hz of 0 or
// less leaves the rate to sway; weston's config does not use it.
Compositor::Compositor(int scale, Kind kind, int refresh_hz) : scale_(scale), kind_(kind) {
  // mkdtemp replaces the X's in place, so this has to be a writable array.
  char pattern[] = "/tmp/carpet-wayland-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error(SystemError("mkdtemp"));
  dir_ = pattern;
  runtime_dir_ = dir_ + "/runtime";
  // mkdtemp creates the directory with mode 0700; nobody must be able to pass through it to the
  // config and the runtime directory.
  chmod(dir_.c_str(), 0755);
  mkdir(runtime_dir_.c_str(), 0700);
  // sway will not run as root: as root, the compositor runs as nobody, in a runtime directory
  // that nobody owns. Root's clients can still reach its socket.
  const bool root = geteuid() == 0;
  if (root) {
    const passwd* nobody = getpwnam("nobody");
    if (!nobody || chown(runtime_dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
      throw std::runtime_error(SystemError("chown of the runtime directory to nobody"));
    }
  }
  const std::string config = dir_ + "/config";
  {
    // The enclosing block closes the stream, so the config is completely written before the
    // compositor starts.
    std::ofstream out(config);
    if (kind_ == Kind::kSway) {
      out << "output HEADLESS-1 resolution 1280x1024 scale " << scale_ << "\n";
      if (refresh_hz > 0)
        out << "output HEADLESS-1 mode --custom 1280x1024@" << refresh_hz << "Hz\n";
      // Floating lets the window keep the size it asks for instead of being tiled over the output,
      // and without a border its rectangle holds nothing but the program's surface.
      out << "for_window [app_id=\"io.github.carpet.Carpet\"] floating enable, border none\n"
          << "bar {\n  mode invisible\n}\n";
    } else {
      out << "[core]\nidle-time=0\n[output]\nname=headless\nscale=" << scale_ << "\n";
    }
  }
  // Set explicitly so that nobody can read the file whatever the umask is.
  chmod(config.c_str(), 0644);

  std::vector<std::string> argv;
  // setpriv switches the ids and then executes the command appended below, so the process id stays
  // that of the compositor. Without root the list starts empty and the compositor comes first.
  if (root) argv = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
  if (kind_ == Kind::kSway) {
    argv.insert(argv.end(), {"sway", "-c", config});
  } else {
    argv.insert(argv.end(),
                {"weston", "--backend=headless-backend.so", "--use-pixman", "--socket=wayland-1",
                 "--width=1280", "--height=1024", "--config=" + config,
                 // Lets weston-screenshooter take screenshots.
                 "--debug"});
  }
  const std::string log = dir_ + "/log";
  // The WLR_ variables let sway run without a screen, input devices or a GPU. Both output streams
  // go to the one file that Log() reads.
  pid_ = gui::Spawn(
      argv, {.environment = gui::Environment(
                 {"XDG_RUNTIME_DIR=" + runtime_dir_, "HOME=" + dir_, "WLR_BACKENDS=headless",
                  "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"},
                 {"WAYLAND_*", "DISPLAY", "SWAYSOCK"}),
             .stdout_path = log,
             .stderr_path = log,
             .directory = dir_,
             .own_process_group = true});

  // Up when its socket (and for sway its IPC socket) is there and answers.
  socket_ = runtime_dir_ + "/wayland-1";
  // For weston the socket file is enough. sway must also name its output, so a sway that answers
  // before the output exists does not count as up.
  const bool up = gui::WaitUntil(
      [&] {
        std::error_code error;
        if (!std::filesystem::exists(socket_, error)) return false;
        if (kind_ != Kind::kSway) return true;
        const auto tree = Swaymsg({"-t", "get_outputs"});
        return tree && tree->find("HEADLESS-1") != std::string::npos;
      },
      10s);
  if (!up) {
    const std::string text = Log();
    // The destructor does not run when a constructor throws, so the process has to be ended here.
    Kill();
    throw std::runtime_error("the compositor did not come up: " + text);
  }
}

// Asks politely first and forces the end after five seconds. After Kill() there is no process
// left, and just the directory is removed.
Compositor::~Compositor() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    const bool gone = gui::WaitUntil([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 5s);
    if (!gone) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The error_code overload reports a failure instead of throwing; an exception leaving a
  // destructor would end the test program.
  std::error_code error;
  std::filesystem::remove_all(dir_, error);
}

// Ends the compositor at once, with no chance to say goodbye to its clients. The log stays
// readable, as the directory lasts until destruction. A second call does nothing.
void Compositor::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  // Once reaped, the id may be given to another process, so it is forgotten here and the
  // destructor will not signal it.
  pid_ = -1;
}

std::string Compositor::Log() const {
  std::ifstream in(dir_ + "/log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The variables a client needs to find this compositor. weston is told the name wayland-1 on its
// command line; for sway it is taken for granted.
std::vector<std::string> Compositor::Environment() const {
  return {"XDG_RUNTIME_DIR=" + runtime_dir_, "WAYLAND_DISPLAY=wayland-1"};
}

// The socket's name contains ids that are not known beforehand, so it is found by its prefix.
// Gives nullopt while sway has not created it, and under weston.
std::optional<std::string> Compositor::IpcSocket() const {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(runtime_dir_, error)) {
    if (entry.path().filename().string().starts_with("sway-ipc.")) return entry.path();
  }
  return std::nullopt;
}

// Gives nullopt when there is no IPC socket or swaymsg fails, so callers can poll with it while
// sway is still starting.
std::optional<std::string> Compositor::Swaymsg(const std::vector<std::string>& args) const {
  const std::optional<std::string> ipc = IpcSocket();
  if (!ipc) return std::nullopt;
  std::vector<std::string> argv{"swaymsg", "-s", *ipc};
  argv.insert(argv.end(), args.begin(), args.end());
  const RunResult result = Run(argv, {});
  if (result.status != 0) return std::nullopt;
  return result.out;
}

// An empty list may mean no windows, no answer from sway, or an answer that did not parse; the
// three look alike to the caller.
std::vector<std::string> Compositor::Titles(bool focused_only) const {
  std::vector<std::string> titles;
  const auto tree = Swaymsg({"-t", "get_tree", "-r"});
  if (!tree) return titles;
  std::vector<std::pair<std::string, Rect>> windows;
  try {
    Windows(JsonParser(*tree).Parse(), windows, focused_only);
  } catch (const std::exception&) {
    return titles;
  }
  for (const auto& window : windows) titles.push_back(window.first);
  return titles;
}

std::optional<std::string> Compositor::FocusedTitle() const {
  const auto titles = Titles(true);
  if (titles.empty()) return std::nullopt;
  return titles.front();
}

// Looks once, without waiting, for an exact title; use WaitForWindow() for a window that is still
// to come.
bool Compositor::HasWindow(const std::string& title) const {
  const auto titles = Titles();
  return std::find(titles.begin(), titles.end(), title) != titles.end();
}

// Polls the tree until a window with exactly this title has a width, and gives nullopt when the
// time runs out.
std::optional<Rect> Compositor::WaitForWindow(const std::string& title,
                                              Milliseconds timeout) const {
  std::optional<Rect> found;
  gui::WaitUntil(
      [&] {
        const auto tree = Swaymsg({"-t", "get_tree", "-r"});
        if (!tree) return false;
        std::vector<std::pair<std::string, Rect>> windows;
        try {
          Windows(JsonParser(*tree).Parse(), windows);
        } catch (const std::exception&) {
          // An answer that does not parse counts as "not yet", and the next poll asks again.
          return false;
        }
        for (const auto& [name, rect] : windows) {
          // A window with no width yet is passed over. Of several with the same title the last one
          // listed wins.
          if (name == title && rect.width > 0) found = rect;
        }
        return found.has_value();
      },
      timeout);
  return found;
}

std::optional<TRaster> Compositor::Screenshot() const {
  // grim takes its region in layout coordinates, hence the layout's size and not that of the
  // device pixels.
  if (kind_ == Kind::kSway) return Capture({0, 0, LayoutWidth(), LayoutHeight()});
  // weston-screenshooter writes the whole screen into a file in its working directory.
  const std::string dir = dir_ + "/shots";
  std::error_code error;
  // The name of the screenshot file is not known here, so the directory is emptied first: whatever
  // image it holds afterwards is the new one.
  std::filesystem::remove_all(dir, error);
  std::filesystem::create_directory(dir, error);
  const RunResult result =
      Run({"sh", "-c", "cd \"$0\" && exec weston-screenshooter", dir}, Environment());
  if (result.status != 0) return std::nullopt;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // A file that is not a readable PNG is passed over.
    if (!png_image_begin_read_from_file(&image, entry.path().c_str())) continue;
    image.format = PNG_FORMAT_BGRA;  // 0xAARRGGBB words on a little-endian machine
    TRaster raster(static_cast<std::int32_t>(image.width), static_cast<std::int32_t>(image.height),
                   clBlack);
    // The row stride of 0 means tightly packed rows, which is how the raster is filled. Zero as
    // the result is a failure, and then the next file is tried.
    if (png_image_finish_read(&image, nullptr, raster.Pixels().data(), 0, nullptr)) return raster;
    png_image_free(&image);
  }
  return std::nullopt;
}

std::optional<TRaster> Compositor::Capture(const Rect& rect) const {
  // grim wants "x,y WxH": a rectangle at 10, 20 of 300 by 200 becomes "10,20 300x200".
  const std::string geometry = std::to_string(rect.x) + "," + std::to_string(rect.y) + " " +
                               std::to_string(rect.width) + "x" + std::to_string(rect.height);
  const RunResult result = Run({"grim", "-t", "ppm", "-g", geometry, "-"}, Environment());
  if (result.status != 0) return std::nullopt;
  return ReadPpm(result.out);
}

// Captures again and again, since a program may draw some time after the input. Returns an empty
// string on a match, otherwise the difference found by the last capture, ready for a failure
// message.
std::string WaitForPicture(const Compositor& compositor, const Rect& rect, const TRaster& want,
                           Milliseconds timeout) {
  std::string diff = "nothing captured";
  gui::WaitUntil(
      [&] {
        const auto got = compositor.Capture(rect);
        diff = got ? gui::Diff(want, *got) : "nothing captured";
        return diff.empty();
      },
      timeout);
  return diff;
}

// ---------------------------------------------------------------------------------------------

namespace {

// Filled by the registry listener; a null member afterwards means the compositor did not offer
// that interface.
struct Globals {
  wl_seat* seat = nullptr;
  zwlr_virtual_pointer_manager_v1* pointer_manager = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboard_manager = nullptr;
};

const wl_registry_listener kRegistry{
    [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
       std::uint32_t) {
      auto* g = static_cast<Globals*>(data);
      const std::string_view i(interface);
      // The first seat is kept if there are several. Everything is bound at version 1, so just the
      // requests of that version may be used.
      if (i == "wl_seat" && !g->seat) {
        g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
      } else if (i == "zwlr_virtual_pointer_manager_v1") {
        g->pointer_manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
      } else if (i == "zwp_virtual_keyboard_manager_v1") {
        g->keyboard_manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
      }
    },
    [](void*, wl_registry*, std::uint32_t) {}};

}  // namespace

namespace {

// The keymap of these layouts (the default one for none), handed over in a file as the protocol
// wants.
void SendKeymap(zwp_virtual_keyboard_v1* keyboard, const char* layouts) {
  // A null layouts asks xkbcommon for its default rules; otherwise it is a comma-separated list
  // such as "us,de".
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_rule_names names{};
  names.layout = layouts;
  xkb_keymap* keymap =
      xkb_keymap_new_from_names(context, layouts ? &names : nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
  // A keymap that did not compile leaves text null as well, so one test below covers both
  // failures.
  char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
  if (!text) throw std::runtime_error("no keymap for the virtual keyboard");
  // The size includes the terminating zero, as the receiver reads the file as a C string.
  const std::size_t size = std::strlen(text) + 1;
  const int fd = memfd_create("keymap", MFD_CLOEXEC);
  if (fd < 0 || write(fd, text, size) != static_cast<ssize_t>(size)) {
    throw std::runtime_error(SystemError("keymap file"));
  }
  zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                 static_cast<std::uint32_t>(size));
  // libwayland duplicates a descriptor when it queues the request, so this copy can be closed
  // before anything is sent.
  close(fd);
  std::free(text);
  xkb_keymap_unref(keymap);
  xkb_context_unref(context);
}

}  // namespace

Input::Input(const Compositor& compositor) : compositor_(compositor) {
  // An absolute path is used as it stands, so the test's own XDG_RUNTIME_DIR does not matter.
  display_ = wl_display_connect(compositor.Socket().c_str());
  if (!display_) throw std::runtime_error(SystemError("connecting to " + compositor.Socket()));
  Globals globals;
  wl_registry* registry = wl_display_get_registry(display_);
  wl_registry_add_listener(registry, &kRegistry, &globals);
  // The compositor announces its globals before it answers the roundtrip, so all it offers has
  // been seen when this returns.
  wl_display_roundtrip(display_);
  // The listener writes into a local variable, so the registry must be gone before the constructor
  // ends.
  wl_registry_destroy(registry);
  if (!globals.seat || !globals.pointer_manager || !globals.keyboard_manager) {
    throw std::runtime_error("the compositor offers no virtual pointer and keyboard");
  }
  seat_ = globals.seat;
  pointer_manager_ = globals.pointer_manager;
  keyboard_manager_ = globals.keyboard_manager;
  pointer_ =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.pointer_manager, globals.seat);
  auto* keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals.keyboard_manager,
                                                                           globals.seat);
  keyboard_ = keyboard;

  // Has to come before the first key: the protocol refuses key events from a virtual keyboard
  // without a keymap.
  SendKeymap(keyboard, nullptr);  // the default layout (us)
  // The compositor draws the cursor into the screenshots: it waits in a corner, off the windows.
  Move(compositor_.LayoutWidth() - 1, compositor_.LayoutHeight() - 1);
}

// Takes things down in reverse: the devices, then their managers and the seat, and last the
// connection that all of them belong to.
Input::~Input() {
  if (pointer_) zwlr_virtual_pointer_v1_destroy(static_cast<zwlr_virtual_pointer_v1*>(pointer_));
  if (keyboard_) zwp_virtual_keyboard_v1_destroy(static_cast<zwp_virtual_keyboard_v1*>(keyboard_));
  if (pointer_manager_) {
    zwlr_virtual_pointer_manager_v1_destroy(
        static_cast<zwlr_virtual_pointer_manager_v1*>(pointer_manager_));
  }
  if (keyboard_manager_) {
    // Frees the client's object without sending a request.
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(keyboard_manager_));
  }
  if (seat_) wl_seat_destroy(static_cast<wl_seat*>(seat_));
  if (display_) wl_display_disconnect(display_);
}

// A full roundtrip, not just a write: on return the compositor has handled the requests sent so
// far. Whether the program has reacted is another matter, so callers still wait for its picture.
void Input::Flush() {
  wl_display_roundtrip(display_);
}

// Takes layout coordinates from 0 up to the layout's size. The protocol reads the position as a
// fraction of the extent sent along: 640 of 1280 is the middle at whatever scale.
void Input::Move(int x, int y) {
  auto* pointer = static_cast<zwlr_virtual_pointer_v1*>(pointer_);
  zwlr_virtual_pointer_v1_motion_absolute(pointer, time_++, static_cast<std::uint32_t>(x),
                                          static_cast<std::uint32_t>(y),
                                          static_cast<std::uint32_t>(compositor_.LayoutWidth()),
                                          static_cast<std::uint32_t>(compositor_.LayoutHeight()));
  // The frame closes the group of events; the compositor may hold them back until it comes.
  zwlr_virtual_pointer_v1_frame(pointer);
  Flush();
}

// Acts at the pointer's current position, so move there first. A press needs its own release call.
void Input::Button(bool down) {
  auto* pointer = static_cast<zwlr_virtual_pointer_v1*>(pointer_);
  zwlr_virtual_pointer_v1_button(
      pointer, time_++, BTN_LEFT,
      down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  zwlr_virtual_pointer_v1_frame(pointer);
  Flush();
}

void Input::Click(int x, int y) {
  Move(x, y);
  Button(true);
  Button(false);
}

// Takes an evdev code, as in linux/input-event-codes.h.
void Input::Key(unsigned code, bool down) {
  auto* keyboard = static_cast<zwp_virtual_keyboard_v1*>(keyboard_);
  zwp_virtual_keyboard_v1_key(
      keyboard, time_++, code,
      down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  // A virtual keyboard's modifiers are what its client says they are, as the masks of the
  // default keymap have them.
  std::uint32_t mask = 0;
  if (code == KEY_LEFTSHIFT || code == KEY_RIGHTSHIFT) mask = 1 << 0;
  if (code == KEY_LEFTCTRL || code == KEY_RIGHTCTRL) mask = 1 << 2;
  if (mask != 0) {
    // Keeps the set of held modifiers between calls: Shift down gives 1, Ctrl on top of it 5, and
    // Shift up then leaves 4.
    modifiers_ = down ? modifiers_ | mask : modifiers_ & ~mask;
    // The group is sent along each time; a 0 in its place would switch back to the first layout.
    zwp_virtual_keyboard_v1_modifiers(keyboard, modifiers_, 0, 0, group_);
  }
  Flush();
}

// The group is the zero-based place in the list: "us,de" with 1 types German. It is remembered for
// the modifier updates in Key().
void Input::SetLayouts(const char* layouts, std::uint32_t group) {
  auto* keyboard = static_cast<zwp_virtual_keyboard_v1*>(keyboard_);
  SendKeymap(keyboard, layouts);
  group_ = group;
  // A keymap does not say which of its layouts is active, so the group is announced even when no
  // modifier is held.
  zwp_virtual_keyboard_v1_modifiers(keyboard, modifiers_, 0, 0, group_);
  Flush();
}

// For a chord, hold the modifier with Key(code, true), press the other key here, then release the
// modifier.
void Input::PressKey(unsigned code) {
  Key(code, true);
  Key(code, false);
}

}  // namespace wl_test
