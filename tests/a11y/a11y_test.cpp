// The program as a screen reader meets it, on X11 and on Wayland: a real AT-SPI client (pyatspi)
// on a private session bus and accessibility bus finds the application by its process id, reads
// the window, the button and the error box, presses the buttons through their actions, and hears
// the focus and the windows come and go. Accessibility turned on and off while the program runs,
// buses that die, hang or answer nonsense: the program goes on as without them, silently.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <tuple>

#include "bus_session.h"
#include "carpet_version.h"
#include "desktop.h"
#include "fixture.h"
#include "forms/exit_codes.h"

namespace a11y {
namespace {

using namespace gui;
using Kind = Desktop::Kind;

// Text as the client prints it, in JSON's quotes.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string Box(const Geometry& g) {
  return std::to_string(g.x) + "," + std::to_string(g.y) + "," + std::to_string(g.width) + "," +
         std::to_string(g.height);
}

// An object at g in the window's client area, as the client prints its extents: in window
// coordinates, and on the screen. Where the window system tells no client where its window is,
// every object is at the screen's origin, as GTK reports it there.
std::string Extents(const Area& area, const Geometry& g) {
  const Geometry screen =
      area.screen ? Geometry{area.screen->x + g.x, area.screen->y + g.y, g.width, g.height}
                  : Geometry{0, 0, g.width, g.height};
  return "window=" + Box(g) + " screen=" + Box(screen);
}

// The tree the client prints of the main window, every program pixel n x n.
std::string ExpectedTree(const Area& area, int n, bool active) {
  const std::string focus = active ? "focused " : "";
  return std::string("application \"carpet\" [] toolkit carpet ") + kCarpetVersion + "\n" +
         "  frame \"Form1\" [" + (active ? "active " : "") +
         "enabled resizable sensitive showing visible] " +
         Extents(area, {0, 0, area.width, area.height}) + "\n" +
         "    push button \"Button1\" [enabled focusable " + focus + "sensitive showing visible] " +
         Extents(area, {kButton.x * n, kButton.y * n, kButton.width * n, kButton.height * n}) +
         " actions=click\n";
}

// The lines of the process's memory map that are the bridge's module, or libsystemd, which the
// bridge once spoke D-Bus through and which nothing of the program loads now.
std::string BridgeMapped(int pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string found;
  for (std::string line; std::getline(maps, line);) {
    if (line.find("carpet-atspi.so") != std::string::npos ||
        line.find("libsystemd") != std::string::npos) {
      found += line + "\n";
    }
  }
  return found;
}

// One program on a private window system, with the buses to find it through.
class Accessible : public ::testing::Test {
 protected:
  void Begin(Kind kind, int n = 1) {
    n_ = n;
    desktop_ = Desktop::Start(kind, n);
  }
  // With root_property, the launcher sets AT_SPI_BUS on the X server (Wayland has none).
  // Without launcher, only the session bus comes up until the test starts the launcher.
  void StartBuses(bool root_property, bool enabled = true,
                  const std::vector<std::string>& fake_launcher = {}, bool launcher = true) {
    buses_ = std::make_unique<Buses>(root_property ? desktop_->Display() : "", enabled,
                                     fake_launcher, launcher);
  }
  // The program, with the session bus of the test when there is one (and with_session), and
  // environment.
  void StartProgram(const char* path, const std::vector<std::string>& environment = {},
                    bool with_session = true) {
    const std::vector<std::string> bus =
        buses_ && with_session ? buses_->Environment() : std::vector<std::string>{};
    program_ = desktop_->Run({path}, bus, environment);
  }
  void StartWindow(const char* path, const std::vector<std::string>& environment = {},
                   bool with_session = true) {
    StartProgram(path, environment, with_session);
    ASSERT_TRUE(desktop_->WaitForWindow(10s)) << "no window; stderr: " << program_->Stderr();
  }

  ClientResult Ask(const std::vector<std::string>& arguments, Milliseconds timeout = 30s) {
    std::vector<std::string> full = arguments;
    full.insert(full.begin() + 1, std::to_string(program_->Pid()));
    return RunClient(full, desktop_->Display(), buses_->Environment(), timeout);
  }
  // The tree once it holds want.
  std::string Tree(const std::string& want = "\n  ") {
    const ClientResult result = Ask({"tree", want});
    EXPECT_EQ(result.exit_code, std::optional<int>(0)) << result.out << result.err;
    return result.out;
  }
  // The window's tree as it first comes up: where the window system gives a new window the
  // keyboard (a compositor does), once the button shows the focus.
  void ExpectTheWindowsTree() {
    const auto area = desktop_->WindowArea();
    ASSERT_TRUE(area);
    const bool active = desktop_->FocusesNewWindows();
    const std::string tree = Tree(active ? "focused" : "\n  ");
    EXPECT_EQ(tree, ExpectedTree(*area, n_, active));
    // For the test log.
    std::printf("%s", tree.c_str());
  }
  void ClickAction(const std::string& path) {
    const ClientResult result = Ask({"click", path});
    ASSERT_EQ(result.out, "clicked\n") << result.err;
  }
  std::unique_ptr<EventListener> Listen() {
    return std::make_unique<EventListener>(program_->Pid(), desktop_->Display(),
                                           buses_->Environment());
  }
  void PressAndSeeTheCarpet() {
    desktop_->PressButton();
    EXPECT_EQ(desktop_->WaitForCarpet(), "");
  }
  void CloseWithZero() {
    desktop_->Close();
    EXPECT_EQ(program_->Wait(10s), std::optional<int>(0));
    EXPECT_EQ(program_->Stderr(), "");
  }

  // Members go in reverse: the program, the buses, then the window system.
  int n_ = 1;
  std::unique_ptr<Desktop> desktop_;
  std::unique_ptr<Buses> buses_;
  std::unique_ptr<gui::Process> program_;
};

// Every case on every back end, but those that need what only X11 has (the root window's
// property) on X11 alone.
template <class Case>
std::vector<std::tuple<Kind, Case>> OnEach(std::initializer_list<Case> cases) {
  std::vector<std::tuple<Kind, Case>> all;
  for (const Kind kind : BuiltKinds()) {
    for (const Case& c : cases) {
      if (kind == Kind::kX11 || !c.x11_only) all.emplace_back(kind, c);
    }
  }
  return all;
}

template <class Case>
std::string CaseName(const ::testing::TestParamInfo<std::tuple<Kind, Case>>& info) {
  return std::string(NameOf(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
}

// The ways the program finds the accessibility bus, and a window at twice the size.
struct FindCase {
  const char* name;
  bool root_property;  // the launcher sets AT_SPI_BUS on the server
  bool named;          // the program is given AT_SPI_BUS_ADDRESS, and no session bus
  int scale;
  bool x11_only = false;
};
void PrintTo(const FindCase& c, std::ostream* out) {
  *out << c.name;
}

class AccessibleFound : public Accessible,
                        public ::testing::WithParamInterface<std::tuple<Kind, FindCase>> {};

INSTANTIATE_TEST_SUITE_P(Buses, AccessibleFound,
                         ::testing::ValuesIn(OnEach<FindCase>({
                             {"ThroughTheRootWindow", true, false, 1, true},
                             {"ThroughTheLauncher", false, false, 1},
                             {"NamedInTheEnvironment", false, true, 1},
                             {"AtScale2", true, false, 2},
                         })),
                         CaseName<FindCase>);

TEST_P(AccessibleFound, ShowsTheWindowAndItsButtonWhoseActionDrawsTheCarpet) {
  const auto& [kind, c] = GetParam();
  ASSERT_NO_FATAL_FAILURE(Begin(kind, c.scale));
  ASSERT_NO_FATAL_FAILURE(StartBuses(c.root_property));
  std::vector<std::string> environment;
  if (c.named) environment.push_back("AT_SPI_BUS_ADDRESS=" + buses_->A11yAddress());
  ASSERT_NO_FATAL_FAILURE(StartWindow(CARPET_PROGRAM, environment, !c.named));
  ExpectTheWindowsTree();

  ClickAction("Form1/Button1");
  EXPECT_EQ(desktop_->WaitForCarpet(), "");
  CloseWithZero();
}

class AccessibleOn : public Accessible, public ::testing::WithParamInterface<Kind> {};

INSTANTIATE_TEST_SUITE_P(Desktops, AccessibleOn, ::testing::ValuesIn(BuiltKinds()),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

// When the window gets the keyboard, a screen reader hears of the window and of the button's
// focus without asking; when it loses it, of both again.
TEST_P(AccessibleOn, AnnouncesTheWindowAndTheFocusedButton) {
  ASSERT_NO_FATAL_FAILURE(Begin(GetParam()));
  ASSERT_NO_FATAL_FAILURE(StartBuses(true));
  ASSERT_NO_FATAL_FAILURE(StartWindow(CARPET_PROGRAM));
  // Where the new window got the keyboard, it is taken away first, and the program has heard it
  // before the client listens.
  if (desktop_->FocusesNewWindows()) {
    ASSERT_TRUE(desktop_->Focus(false));
  }
  Tree("  frame \"Form1\" [enabled resizable");
  const auto listener = Listen();
  ASSERT_TRUE(desktop_->Focus(true));
  EXPECT_TRUE(listener->WaitFor("window:activate 0 frame \"Form1\""));
  EXPECT_TRUE(listener->WaitFor("object:state-changed:active 1 frame \"Form1\""));
  EXPECT_TRUE(listener->WaitFor("object:state-changed:focused 1 push button \"Button1\""))
      << listener->Events();
  const auto area = desktop_->WindowArea();
  ASSERT_TRUE(area);
  EXPECT_EQ(Tree("focused"), ExpectedTree(*area, 1, true));

  ASSERT_TRUE(desktop_->Focus(false));
  EXPECT_TRUE(listener->WaitFor("object:state-changed:focused 0 push button \"Button1\""));
  EXPECT_TRUE(listener->WaitFor("window:deactivate 0 frame \"Form1\"")) << listener->Events();
  CloseWithZero();
}

// Accessibility turned on while a window has the keyboard (the main window, or the box that a
// broken stored form brings up at start-up): once the program is on the bus, a screen reader
// hears of the window and of its focused button as if the focus had just come, in the order of
// a focus change.
struct AnnounceCase {
  const char* name;
  const char* program;
  const char* window;  // as the events name it
  const char* button;
  bool box;  // the start-up box, which needs no help to get the keyboard
  bool x11_only = false;
};
void PrintTo(const AnnounceCase& c, std::ostream* out) {
  *out << c.name;
}

class AccessibleAnnounced : public Accessible,
                            public ::testing::WithParamInterface<std::tuple<Kind, AnnounceCase>> {};

INSTANTIATE_TEST_SUITE_P(Windows, AccessibleAnnounced,
                         ::testing::ValuesIn(OnEach<AnnounceCase>({
                             {"TheMainWindow", CARPET_PROGRAM, "frame \"Form1\"", "Button1", false},
                             {"TheStartUpBox", BADFORM_PROGRAM, "alert \"carpet\"", "OK", true},
                         })),
                         CaseName<AnnounceCase>);

TEST_P(AccessibleAnnounced, WhenTheBridgeComesUpTheFocusIsTold) {
  const auto& [kind, c] = GetParam();
  ASSERT_NO_FATAL_FAILURE(Begin(kind));
  ASSERT_NO_FATAL_FAILURE(StartBuses(true, false));
  StartProgram(c.program);
  if (!c.box) {
    ASSERT_TRUE(desktop_->WaitForWindow(10s)) << program_->Stderr();
    ASSERT_TRUE(desktop_->Focus(true));
  }
  const auto listener = Listen();
  buses_->SetStatus("IsEnabled", true);
  const std::string window = c.window;
  EXPECT_TRUE(listener->WaitFor("object:state-changed:focused 1 push button \"" +
                                std::string(c.button) + "\""))
      << listener->Events();
  const std::string events = listener->Events();
  const auto activate = events.find("\nwindow:activate 0 " + window + "\n");
  const auto active = events.find("\nobject:state-changed:active 1 " + window + "\n");
  const auto focused = events.find("\nobject:state-changed:focused 1 push button");
  EXPECT_NE(activate, std::string::npos) << events;
  EXPECT_LT(activate, active) << events;
  EXPECT_LT(active, focused) << events;
  EXPECT_NE(Tree("focused").find("  " + window + " [active enabled "), std::string::npos);
}

// Keys go to a screen reader's key listener before the program acts on them, as from a
// toolkit: with their keysym, modifiers and text or name. A key the listener takes never reaches
// the program; the others do.
class AccessibleKeys : public Accessible, public ::testing::WithParamInterface<Kind> {
 protected:
  // The keyboard on the main window, and a key listener that takes the key named take, once the
  // program knows of it (a Tab is told to the listener).
  std::unique_ptr<EventListener> ListenToKeys(const std::string& take) {
    if (!desktop_->FocusesNewWindows()) {
      EXPECT_TRUE(desktop_->Focus(true));
    }
    auto keys =
        std::make_unique<EventListener>(program_->Pid(), desktop_->Display(), buses_->Environment(),
                                        std::vector<std::string>{"keys", take});
    EXPECT_TRUE(WaitUntil(
        [&] {
          desktop_->PressKey("Tab");
          return keys->Events().find("\npress \"Tab\" 65289 0 text=0\n") != std::string::npos;
        },
        10s))
        << keys->Events();
    return keys;
  }
};

INSTANTIATE_TEST_SUITE_P(Desktops, AccessibleKeys, ::testing::ValuesIn(BuiltKinds()),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

TEST_P(AccessibleKeys, GoToTheScreenReaderFirstWhichMayTakeThem) {
  ASSERT_NO_FATAL_FAILURE(Begin(GetParam()));
  ASSERT_NO_FATAL_FAILURE(StartBuses(true));
  ASSERT_NO_FATAL_FAILURE(StartWindow(CARPET_PROGRAM));
  Tree();
  const auto keys = ListenToKeys("KP_Enter");
  // Taken: the keypad's Enter, which would press the button, does nothing.
  desktop_->PressKey("KP_Enter");
  desktop_->PressKey("Shift+Tab");
  EXPECT_TRUE(keys->WaitFor("release \"Shift_L\" 65505 1 text=0")) << keys->Events();
  const std::string events = keys->Events();
  for (const char* line :
       {"press \"KP_Enter\" 65421 0 text=0", "release \"KP_Enter\" 65421 0 text=0",
        "press \"Shift_L\" 65505 0 text=0", "press \"ISO_Left_Tab\" 65056 1 text=0"}) {
    EXPECT_NE(events.find(std::string("\n") + line + "\n"), std::string::npos) << line << "\n"
                                                                               << events;
  }
  EXPECT_NE(desktop_->WaitForCarpet(0ms), "");
  // Not taken: Space clicks when let go, as without a screen reader.
  desktop_->PressKey("space");
  EXPECT_TRUE(keys->WaitFor("release \" \" 32 0 text=1")) << keys->Events();
  EXPECT_EQ(desktop_->WaitForCarpet(), "");
  CloseWithZero();
}

// The buses stop while keys are typed, a listener on them: a key waits for its answer only a
// moment, once, and the window goes on taking keys.
TEST_P(AccessibleKeys, AFrozenBusHoldsUpOneKeyOnly) {
  ASSERT_NO_FATAL_FAILURE(Begin(GetParam()));
  ASSERT_NO_FATAL_FAILURE(StartBuses(true));
  ASSERT_NO_FATAL_FAILURE(StartWindow(CARPET_PROGRAM));
  Tree();
  const auto keys = ListenToKeys("");
  buses_->Freeze();
  for (int i = 0; i < 20; ++i) desktop_->PressKey("Tab");
  desktop_->PressKey("space");
  EXPECT_EQ(desktop_->WaitForCarpet(), "");
  buses_->Thaw();
  CloseWithZero();
}

// The lines of the error box in the tree: an alert with its message as a label, and OK and
// Cancel where they are in the box (OK has the focus).
std::vector<std::string> ExpectedBox(const BoxLayout& layout, const std::string& message) {
  std::vector<std::string> lines = {
      "  alert \"carpet\" [active enabled modal sensitive showing visible] window=" +
          Box({0, 0, layout.box.width, layout.box.height}),
      "    label " + Quoted(message) + " [enabled sensitive showing visible] window=",
      "text=" + Quoted(message) + " characters=" + std::to_string(message.size())};
  lines.push_back("    push button \"OK\" [enabled focusable focused sensitive showing visible] " +
                  Extents(layout.box, layout.ok) + " actions=click\n");
  lines.push_back("    push button \"Cancel\" [enabled focusable sensitive showing visible] " +
                  Extents(layout.box, layout.cancel) + " actions=click\n");
  return lines;
}

// A press with no drawing context to be had: the error box comes and goes as a child of the
// application, and its buttons' actions answer it as the keys do: OK goes on, Cancel ends.
TEST_P(AccessibleOn, TheErrorBoxIsAnAlertAnsweredThroughItsButtons) {
  ASSERT_NO_FATAL_FAILURE(Begin(GetParam()));
  ASSERT_NO_FATAL_FAILURE(StartBuses(true));
  ASSERT_NO_FATAL_FAILURE(StartWindow(NODC_PROGRAM));
  Tree();
  const auto listener = Listen();
  ClickAction("Form1/Button1");
  EXPECT_TRUE(listener->WaitFor("object:children-changed:add 1 alert \"carpet\""));
  EXPECT_TRUE(listener->WaitFor("object:state-changed:focused 1 push button \"OK\""))
      << listener->Events();
  ASSERT_TRUE(desktop_->WaitForBox(10s));
  const auto layout = desktop_->Box();
  ASSERT_TRUE(layout);
  const std::string tree = Tree("Cancel");
  for (const std::string& line :
       ExpectedBox(*layout, "Error creating device context for Form1.TForm1")) {
    EXPECT_NE(tree.find(line), std::string::npos) << line << "\nin\n" << tree;
  }
  std::printf("%s", tree.c_str());

  // While the box is up, the window underneath takes no click, from a client either.
  EXPECT_EQ(Ask({"click", "Form1/Button1"}).out, "refused\n");

  ClickAction("carpet/OK");
  EXPECT_TRUE(listener->WaitFor("object:children-changed:remove 1")) << listener->Events();
  EXPECT_EQ(listener->Events().find("children-changed:add 2"), std::string::npos);
  EXPECT_TRUE(WaitUntil([&] { return !desktop_->BoxShown(); }, 5s));
  EXPECT_TRUE(program_->Running());

  ClickAction("Form1/Button1");
  ASSERT_TRUE(desktop_->WaitForBox(10s));
  ClickAction("carpet/Cancel");
  EXPECT_EQ(program_->Wait(10s), std::optional<int>(0));
  EXPECT_EQ(program_->Stderr(), "");
}

// The box that a broken stored form brings up at start-up, before any window: OK ends with the
// start-up error's code, Cancel with 0.
struct AnswerCase {
  const char* name;
  int exit_code;
  bool x11_only = false;
};
void PrintTo(const AnswerCase& c, std::ostream* out) {
  *out << c.name;
}

class AccessibleBadForm : public Accessible,
                          public ::testing::WithParamInterface<std::tuple<Kind, AnswerCase>> {};

INSTANTIATE_TEST_SUITE_P(Answers, AccessibleBadForm,
                         ::testing::ValuesIn(OnEach<AnswerCase>({{"OK", kExitStartupError},
                                                                 {"Cancel", 0}})),
                         CaseName<AnswerCase>);

TEST_P(AccessibleBadForm, TheStartUpBoxTellsItsMessageAndIsAnswered) {
  const auto& [kind, c] = GetParam();
  ASSERT_NO_FATAL_FAILURE(Begin(kind));
  ASSERT_NO_FATAL_FAILURE(StartBuses(true));
  StartProgram(BADFORM_PROGRAM);
  const std::string tree = Tree("Cancel");
  const std::string said = program_->Stderr().substr(std::string("carpet: ").size());
  ASSERT_FALSE(said.empty());
  const std::string message = said.substr(0, said.size() - 1);
  EXPECT_NE(tree.find("  alert \"carpet\" [active enabled modal sensitive showing visible]"),
            std::string::npos)
      << tree;
  EXPECT_NE(tree.find("text=" + Quoted(message) + " characters=" + std::to_string(message.size())),
            std::string::npos)
      << tree;
  ClickAction(std::string("carpet/") + c.name);
  EXPECT_EQ(program_->Wait(10s), std::optional<int>(c.exit_code));
}

// Accessibility or a screen reader turned on after the program started, or the launcher
// started then with accessibility on: the program appears then; turned off, it leaves the bus.
struct LaterCase {
  const char* name;
  const char* status;  // the status turned on, or none when the launcher comes up with it on
  bool x11_only = false;
};
void PrintTo(const LaterCase& c, std::ostream* out) {
  *out << c.name;
}

class AccessibleLater : public Accessible,
                        public ::testing::WithParamInterface<std::tuple<Kind, LaterCase>> {};

INSTANTIATE_TEST_SUITE_P(Status, AccessibleLater,
                         ::testing::ValuesIn(OnEach<LaterCase>({
                             {"IsEnabled", "IsEnabled"},
                             {"ScreenReaderEnabled", "ScreenReaderEnabled"},
                             {"LauncherStartedLater", nullptr},
                         })),
                         CaseName<LaterCase>);

TEST_P(AccessibleLater, AppearsWhenTurnedOnAndLeavesWhenTurnedOff) {
  const auto& [kind, c] = GetParam();
  ASSERT_NO_FATAL_FAILURE(Begin(kind));
  ASSERT_NO_FATAL_FAILURE(StartBuses(true, !c.status, {}, c.status != nullptr));
  ASSERT_NO_FATAL_FAILURE(StartWindow(CARPET_PROGRAM));
  if (c.status) {
    // Long enough for the program to have looked, if it wrongly would.
    const ClientResult before = Ask({"tree", "\n  ", "1.5"});
    EXPECT_EQ(before.exit_code, std::optional<int>(1)) << before.out;
  } else {
    // Let the program look at the session bus before the launcher is there.
    std::this_thread::sleep_for(500ms);
  }
  // While accessibility is off, neither the bridge nor its D-Bus library is loaded.
  EXPECT_EQ(BridgeMapped(program_->Pid()), "") << "mapped while accessibility is off";
  c.status ? buses_->SetStatus(c.status, true) : buses_->StartLauncher();
  ExpectTheWindowsTree();
  EXPECT_NE(BridgeMapped(program_->Pid()), "");

  // Turning the screen reader on turns accessibility on too: off is both off.
  if (c.status) buses_->SetStatus(c.status, false);
  buses_->SetStatus("IsEnabled", false);
  const ClientResult gone = Ask({"gone"});
  EXPECT_EQ(gone.out, "gone\n") << gone.err;
  PressAndSeeTheCarpet();
  CloseWithZero();
}

// The buses die or hang while the program is on them, or hang from before it starts: it goes
// on as before, a press still draws and closing still ends with 0, with nothing said.
struct GoneCase {
  const char* name;
  bool kill;    // killed, or else frozen
  bool before;  // before the program starts, or else once it is on the bus
  bool x11_only = false;
};
void PrintTo(const GoneCase& c, std::ostream* out) {
  *out << c.name;
}

class AccessibleBusGone : public Accessible,
                          public ::testing::WithParamInterface<std::tuple<Kind, GoneCase>> {};

INSTANTIATE_TEST_SUITE_P(Buses, AccessibleBusGone,
                         ::testing::ValuesIn(OnEach<GoneCase>({
                             {"Killed", true, false},
                             {"Frozen", false, false},
                             {"FrozenFromTheStart", false, true},
                         })),
                         CaseName<GoneCase>);

TEST_P(AccessibleBusGone, TheProgramGoesOn) {
  const auto& [kind, c] = GetParam();
  ASSERT_NO_FATAL_FAILURE(Begin(kind));
  ASSERT_NO_FATAL_FAILURE(StartBuses(true));
  auto stop = [&] { c.kill ? buses_->Kill() : buses_->Freeze(); };
  if (c.before) stop();
  ASSERT_NO_FATAL_FAILURE(StartWindow(CARPET_PROGRAM));
  if (!c.before) {
    Tree();
    stop();
  }
  // Focus changes send events into whatever is left of the bus.
  ASSERT_TRUE(desktop_->Focus(true));
  PressAndSeeTheCarpet();
  ASSERT_TRUE(desktop_->Focus(false));
  PressAndSeeTheCarpet();
  CloseWithZero();
}

// Buses that answer nonsense, or never, or name an address that would run a program: the
// program does not connect, runs nothing, and goes on as without them.
struct HostileCase {
  const char* name;
  const char* launcher;       // the fake launcher's mode, or none
  const char* root_property;  // AT_SPI_BUS on the server, or none
  bool x11_only = false;
};
void PrintTo(const HostileCase& c, std::ostream* out) {
  *out << c.name;
}

class AccessibleHostile : public Accessible,
                          public ::testing::WithParamInterface<std::tuple<Kind, HostileCase>> {};

INSTANTIATE_TEST_SUITE_P(Buses, AccessibleHostile,
                         ::testing::ValuesIn(OnEach<HostileCase>({
                             {"StatusOfWrongTypes", "wrong-types", nullptr},
                             {"StatusOfWrongShape", "wrong-shape", nullptr},
                             {"AddressThatRunsAProgram", "exec-address", nullptr},
                             {"AddressThatIsNone", "bad-address", nullptr},
                             {"StatusNeverAnswered", "silent", nullptr},
                             {"RootPropertyThatRunsAProgram", nullptr,
                              "unixexec:path=/bin/sh,argv0=sh,argv1=-c,argv2=touch%20", true},
                         })),
                         CaseName<HostileCase>);

TEST_P(AccessibleHostile, TheProgramGoesOnAndRunsNothing) {
  const auto& [kind, c] = GetParam();
  ASSERT_NO_FATAL_FAILURE(Begin(kind));
  std::string dir = "/tmp/a11y-marker-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir.data()));
  const std::string marker = dir + "/ran";
  if (c.launcher) {
    ASSERT_NO_FATAL_FAILURE(StartBuses(
        false, false, {"env", "MARKER=" + marker, "/usr/bin/python3", FAKE_LAUNCHER, c.launcher}));
  }
  if (c.root_property) {
    SetRootProperty(desktop_->Display(), "AT_SPI_BUS", c.root_property + marker);
  }
  ASSERT_NO_FATAL_FAILURE(StartWindow(CARPET_PROGRAM));
  PressAndSeeTheCarpet();
  CloseWithZero();
  EXPECT_FALSE(std::filesystem::exists(marker));
  std::filesystem::remove_all(dir);
}

// A session bus that is no bus: it refuses us, says nonsense, or nothing at all. The program
// works as without one, loads nothing, and lets the connection go (at once, or when the time it
// gives the bus to let it in is up).
struct SessionCase {
  const char* name;
  const char* answer;   // to the authentication, before anything else; none: silence
  std::string message;  // then, once the program has begun
  bool x11_only = false;
};
void PrintTo(const SessionCase& c, std::ostream* out) {
  *out << c.name;
}

// The bus's side: one connection taken on a socket in a folder of the test's, answered as the
// case says, and watched until the program closes it.
class FakeSessionBus {
 public:
  explicit FakeSessionBus(const SessionCase& c) : case_(c) {
    dir_ = "/tmp/a11y-session-XXXXXX";
    if (!mkdtemp(dir_.data())) throw std::runtime_error("no folder for the fake bus");
    path_ = dir_ + "/bus";
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
        listen(listener_, 4)) {
      throw std::runtime_error("the fake bus cannot listen on " + path_);
    }
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeSessionBus() {
    stop_ = true;
    thread_.join();
    close(listener_);
    std::filesystem::remove_all(dir_);
  }
  std::string Address() const { return "unix:path=" + path_; }
  // Whether the program connected, and when it closed the connection.
  bool connected() const { return connected_; }
  bool closed() const { return closed_; }

 private:
  // Waits for fd to be readable; false when the test ends first.
  bool Wait(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) return true;
    }
    return false;
  }
  void Serve() {
    if (!Wait(listener_)) return;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    connected_ = true;
    char buffer[4096];
    bool answered = false;
    while (Wait(fd)) {
      const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) {
        closed_ = true;
        break;
      }
      if (answered || !case_.answer) continue;
      // Whatever the program said first (its authentication), the case's answer; then its
      // message once it has begun, with the calls that follow.
      answered = true;
      send(fd, case_.answer, std::strlen(case_.answer), MSG_NOSIGNAL);
      if (!case_.message.empty()) {
        send(fd, case_.message.data(), case_.message.size(), MSG_NOSIGNAL);
      }
    }
    close(fd);
  }

  SessionCase case_;
  std::string dir_, path_;
  int listener_ = -1;
  std::atomic<bool> stop_{false}, connected_{false}, closed_{false};
  std::thread thread_;
};

// A message header that says its fields and body are longer than D-Bus allows.
std::string HugeHeader() {
  return std::string("l\2\0\1\xff\xff\xff\xff\1\0\0\0\xff\xff\xff\xff", 16);
}
// A reply to the program's Hello whose header's string runs past the message.
std::string StringPastTheEnd() {
  std::string m("l\2\0\1\0\0\0\0\1\0\0\0\x10\0\0\0", 16);
  m += std::string("\7\1s\0\xff\xff\0\0:1.1\0\0\0\0", 16);
  return m;
}

class AccessibleSessionBus : public Accessible,
                             public ::testing::WithParamInterface<std::tuple<Kind, SessionCase>> {};

INSTANTIATE_TEST_SUITE_P(Buses, AccessibleSessionBus,
                         ::testing::ValuesIn(OnEach<SessionCase>({
                             {"Silent", nullptr, ""},
                             {"RefusesUs", "REJECTED EXTERNAL\r\n", ""},
                             {"AnEndlessLine", nullptr, ""},
                             {"AHeaderBeyondAnyLength", "OK 0123456789abcdef\r\n", HugeHeader()},
                             {"AStringPastTheEnd", "OK 0123456789abcdef\r\n", StringPastTheEnd()},
                         })),
                         CaseName<SessionCase>);

TEST_P(AccessibleSessionBus, TheProgramGoesOnAndLetsItGo) {
  const auto& [kind, c] = GetParam();
  ASSERT_NO_FATAL_FAILURE(Begin(kind));
  SessionCase with = c;
  // A line of the authentication that never ends.
  const std::string endless = "OK " + std::string(100000, 'a');
  if (std::string_view(c.name) == "AnEndlessLine") with.answer = endless.c_str();
  FakeSessionBus bus(with);
  ASSERT_NO_FATAL_FAILURE(
      StartWindow(CARPET_PROGRAM, {"DBUS_SESSION_BUS_ADDRESS=" + bus.Address()}, false));
  PressAndSeeTheCarpet();
  EXPECT_TRUE(bus.connected());
  // The bus has five seconds to let the program in.
  EXPECT_TRUE(WaitUntil([&] { return bus.closed(); }, 10s)) << "the connection is still open";
  EXPECT_EQ(BridgeMapped(program_->Pid()), "");
  PressAndSeeTheCarpet();
  CloseWithZero();
}

// --- Clients that ask what no screen reader would, and limits on the program.

// The most memory the program has held, in kilobytes, from /proc. Under AddressSanitizer, which
// keeps freed memory aside for a while, it says nothing of what the program keeps: 0 there.
long PeakKilobytes(int pid) {
#if defined(__SANITIZE_ADDRESS__)
  if (pid) return 0;
#endif
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

class AccessibleToHostileClients : public Accessible, public ::testing::WithParamInterface<Kind> {
 protected:
  ClientResult Hostile(const std::vector<std::string>& arguments) {
    std::vector<std::string> full = arguments;
    full.insert(full.begin() + 1, std::to_string(program_->Pid()));
    return RunHostileClient(full, buses_->Environment(), 120s);
  }
};

INSTANTIATE_TEST_SUITE_P(Desktops, AccessibleToHostileClients, ::testing::ValuesIn(BuiltKinds()),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

// An object has one name: any other spelling of it (leading zeros, a sign, a number beyond
// int32) is an unknown object, and thousands of calls on names of sixty thousand characters
// leave nothing behind.
TEST_P(AccessibleToHostileClients, NamesOtherThanAnObjectsOwnAreUnknownAndNothingIsKept) {
  ASSERT_NO_FATAL_FAILURE(Begin(GetParam()));
  ASSERT_NO_FATAL_FAILURE(StartBuses(true));
  ASSERT_NO_FATAL_FAILURE(StartWindow(CARPET_PROGRAM));
  Tree();
  const long before = PeakKilobytes(program_->Pid());
  const ClientResult result = Hostile({"paths", "1", "3000"});
  constexpr char kUnknown[] = "org.freedesktop.DBus.Error.UnknownObject";
  EXPECT_EQ(result.out, std::string("canonical dbus.UInt32(43)\n") + "leading zero " + kUnknown +
                            "\nchild with leading zero " + kUnknown + "\nbeyond int32 " + kUnknown +
                            "\nwindow zero " + kUnknown + "\nsixty thousand zeros " + kUnknown +
                            "\n")
      << result.err;
  // Each name was 60 KB: kept, 3,000 of them would be 180 MB.
  EXPECT_LT(PeakKilobytes(program_->Pid()) - before, 16 * 1024);
  PressAndSeeTheCarpet();
  CloseWithZero();
}

// Actions asked for faster than they can run: a button has at most one click waiting, so the
// flood costs neither memory nor a backlog of clicks, and the window still closes at once.
TEST_P(AccessibleToHostileClients, AFloodOfActionsLeavesOneClickWaiting) {
  ASSERT_NO_FATAL_FAILURE(Begin(GetParam()));
  ASSERT_NO_FATAL_FAILURE(StartBuses(true));
  ASSERT_NO_FATAL_FAILURE(StartWindow(CARPET_PROGRAM));
  Tree();
  const long before = PeakKilobytes(program_->Pid());
  const ClientResult result = Hostile({"flood", "/org/a11y/atspi/accessible/1_0", "100000"});
  EXPECT_EQ(result.out, "answered\n") << result.err;
  EXPECT_EQ(desktop_->WaitForCarpet(), "");
  EXPECT_LT(PeakKilobytes(program_->Pid()) - before, 32 * 1024);
  CloseWithZero();
}

// Numbers at the ends of int32: no point that far is inside the window, text offsets there are
// past the end (or before the start) of the message, and kinds of coordinates or of text that
// do not exist are invalid arguments.
TEST_P(AccessibleToHostileClients, NumbersAtTheEndsOfTheirRangeAreAnsweredAsSuch) {
  ASSERT_NO_FATAL_FAILURE(Begin(GetParam()));
  ASSERT_NO_FATAL_FAILURE(StartBuses(true));
  StartProgram(BADFORM_PROGRAM);
  Tree("Cancel");
  const std::string said = program_->Stderr().substr(std::string("carpet: ").size());
  const std::string count = std::to_string(said.size() - 1);
  const ClientResult result = Hostile({"numbers", "1"});
  constexpr char kInvalid[] = "org.freedesktop.DBus.Error.InvalidArgs";
  std::string expected;
  for (const char* point :
       {"2147483647 2147483647", "-2147483648 -2147483648", "2147483647 0", "0 -2147483648"}) {
    for (const char* coords : {"0", "1"}) {
      expected += std::string("contains ") + point + " " + coords + ": dbus.Boolean(False)\n";
    }
  }
  expected += std::string("contains coordinates 3: ") + kInvalid + "\n";
  const std::string end = "(dbus.String(''), dbus.Int32(" + count + "), dbus.Int32(" + count + "))";
  const std::string start = "(dbus.String(''), dbus.Int32(0), dbus.Int32(0))";
  for (const char* offset : {"2147483647", "-2147483648"}) {
    for (const char* query : {"GetTextAtOffset", "GetStringAtOffset"}) {
      expected +=
          std::string(query) + " " + offset + " 0: " + (offset[0] == '-' ? start : end) + "\n";
    }
  }
  // Words: the last word's or the first word's run, whatever its length; checked apart below.
  std::istringstream lines(result.out);
  std::string got;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" 1: ") == std::string::npos || line.starts_with("contains")) got += line + "\n";
  }
  EXPECT_EQ(got, expected + "GetTextAtOffset unit 99: " + kInvalid + "\n")
      << result.out << result.err;
  ClickAction("carpet/Cancel");
  EXPECT_EQ(program_->Wait(10s), std::optional<int>(0));
}

// Under a limit of seven descriptors the window has what it needs, the error box too, and the
// bridge, which would take three more, stays away: the program works as without accessibility.
TEST_P(AccessibleToHostileClients, UnderATightLimitOnDescriptorsTheWindowComesFirst) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
  ASSERT_NO_FATAL_FAILURE(Begin(GetParam()));
  ASSERT_NO_FATAL_FAILURE(StartBuses(true));
  // The program has only its standard descriptors, as from a desktop (the tests' spawn passes
  // on nothing else).
  program_ = desktop_->Run({"prlimit", "--nofile=7", "--", NODC_PROGRAM}, buses_->Environment());
  ASSERT_TRUE(desktop_->WaitForWindow(10s)) << "no window; stderr: " << program_->Stderr();
  ASSERT_TRUE(desktop_->Focus(true));
  // Long enough for the bridge to have come up, if it wrongly would.
  const ClientResult tree = Ask({"tree", "\n  ", "1.5"});
  EXPECT_EQ(tree.exit_code, std::optional<int>(1)) << tree.out;
  for (int i = 0; i < 2; ++i) {
    desktop_->PressButton();
    ASSERT_TRUE(desktop_->WaitForBox(10s)) << program_->Stderr();
    desktop_->PressKey("Return");  // OK: the program goes on
    ASSERT_TRUE(WaitUntil([&] { return !desktop_->BoxShown(); }, 5s)) << program_->Stderr();
  }
  CloseWithZero();
}

// A module cut short, or one that is no module of this machine: the program does not open it
// and runs without accessibility (the loader would map a cut one and die of SIGBUS).
struct ModuleCase {
  const char* name;
  long size;    // the module cut to this many bytes; negative: that many taken off the end
  int machine;  // else the ELF header's machine made this
  bool x11_only = false;
};
void PrintTo(const ModuleCase& c, std::ostream* out) {
  *out << c.name;
}

class AccessibleModule : public Accessible,
                         public ::testing::WithParamInterface<std::tuple<Kind, ModuleCase>> {};

INSTANTIATE_TEST_SUITE_P(Modules, AccessibleModule,
                         ::testing::ValuesIn(OnEach<ModuleCase>({
                             {"Empty", 0, 0, true},
                             {"HalfAHeader", 32, 0, true},
                             {"TheFirstPage", 4096, 0, true},
                             {"HalfOfIt", -1, 0},
                             {"ItsLastByteMissing", -2, 0, true},
                             {"ForAnotherMachine", 1 << 30, 183, true},
                         })),
                         CaseName<ModuleCase>);

TEST_P(AccessibleModule, ThatCannotBeLoadedSafelyIsLeftAlone) {
  const auto& [kind, c] = GetParam();
  ASSERT_NO_FATAL_FAILURE(Begin(kind));
  ASSERT_NO_FATAL_FAILURE(StartBuses(true));
  std::string dir = "/tmp/a11y-module-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir.data()));
  namespace fs = std::filesystem;
  const fs::path program = fs::path(dir) / "carpet", module = fs::path(dir) / "carpet-atspi.so";
  fs::copy_file(CARPET_PROGRAM, program);
  fs::copy_file(ATSPI_MODULE, module);
  const auto whole = static_cast<long>(fs::file_size(module));
  const long size = c.size == -1 ? whole / 2 : c.size == -2 ? whole - 1 : std::min(c.size, whole);
  fs::resize_file(module, static_cast<std::uintmax_t>(size));
  if (c.machine) {
    std::fstream file(module, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(18);  // e_machine
    const char machine[2] = {static_cast<char>(c.machine & 0xff),
                             static_cast<char>(c.machine >> 8)};
    file.write(machine, 2);
  }
  ASSERT_NO_FATAL_FAILURE(StartWindow(program.c_str()));
  // Long enough for the bridge to have come up, if it wrongly would.
  const ClientResult tree = Ask({"tree", "\n  ", "1.5"});
  EXPECT_EQ(tree.exit_code, std::optional<int>(1)) << tree.out;
  PressAndSeeTheCarpet();
  CloseWithZero();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace a11y
