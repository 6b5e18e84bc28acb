// The program as a screen reader meets it on X11: a real AT-SPI client (pyatspi) on a private
// session bus and accessibility bus finds the application by its process id, reads the window,
// the button and the error box, presses the buttons through their actions, and hears the focus
// and the windows come and go. Accessibility turned on and off while the program runs, buses
// that die, hang or answer nonsense: the program goes on as without them, silently.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "bus_session.h"
#include "carpet_version.h"
#include "fixture.h"
#include "forms/exit_codes.h"

namespace a11y {
namespace {

using namespace gui;

const int kButtonMidX = kButton.x + kButton.width / 2, kButtonMidY = kButton.y + kButton.height / 2;

TRect ScaledArea(const TRect& r, int n) {
  return {r.Left * n, r.Top * n, r.Right * n, r.Bottom * n};
}

// Text as the client prints it, in JSON's quotes.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string Box(int x, int y, int width, int height) {
  return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) + "," +
         std::to_string(height);
}

// The tree the client prints of the main window: the client area at area on the screen, every
// program pixel n x n.
std::string ExpectedTree(const Geometry& area, int n, bool active) {
  const std::string focus = active ? "focused " : "";
  return std::string("application \"carpet\" [] toolkit carpet ") + kCarpetVersion + "\n" +
         "  frame \"Form1\" [" + (active ? "active " : "") +
         "resizable showing visible] window=" + Box(0, 0, area.width, area.height) +
         " screen=" + Box(area.x, area.y, area.width, area.height) + "\n" +
         "    push button \"Button1\" [enabled focusable " + focus +
         "sensitive showing visible] window=" +
         Box(kButton.x * n, kButton.y * n, kButton.width * n, kButton.height * n) + " screen=" +
         Box(area.x + kButton.x * n, area.y + kButton.y * n, kButton.width * n,
             kButton.height * n) +
         " actions=click\n";
}

// One program on a private X server, with the buses to find it through.
class Accessible : public ::testing::Test {
 protected:
  // With root_property, the launcher sets AT_SPI_BUS on the test's server.
  // Without launcher, only the session bus comes up until the test starts the launcher.
  void StartBuses(bool root_property, bool enabled = true,
                  const std::vector<std::string>& fake_launcher = {}, bool launcher = true) {
    buses_ = std::make_unique<Buses>(root_property ? server_.Display() : "", enabled, fake_launcher,
                                     launcher);
  }
  // The program, with the session bus of the test when there is one (and with_session), and
  // environment.
  void StartProgram(const char* path, std::vector<std::string> environment = {},
                    bool with_session = true) {
    if (buses_ && with_session) {
      const auto bus = buses_->Environment();
      environment.insert(environment.begin(), bus.begin(), bus.end());
    }
    program_ =
        std::make_unique<Process>(std::vector<std::string>{path}, server_.Display(), environment);
  }
  void StartWindow(const char* path, std::vector<std::string> environment = {},
                   bool with_session = true) {
    StartProgram(path, std::move(environment), with_session);
    const auto found = client_.WaitForWindow("Form1", 10s);
    ASSERT_TRUE(found) << "no window; stderr: " << program_->Stderr();
    window_ = *found;
  }

  ClientResult Ask(const std::vector<std::string>& arguments, Milliseconds timeout = 30s) {
    std::vector<std::string> full = arguments;
    full.insert(full.begin() + 1, std::to_string(program_->Pid()));
    return RunClient(full, server_.Display(), buses_->Environment(), timeout);
  }
  // The tree once it holds want.
  std::string Tree(const std::string& want = "\n  ") {
    const ClientResult result = Ask({"tree", want});
    EXPECT_EQ(result.exit_code, std::optional<int>(0)) << result.out << result.err;
    return result.out;
  }
  void ClickAction(const std::string& path) {
    const ClientResult result = Ask({"click", path});
    ASSERT_EQ(result.out, "clicked\n") << result.err;
  }
  std::unique_ptr<EventListener> Listen() {
    return std::make_unique<EventListener>(program_->Pid(), server_.Display(),
                                           buses_->Environment());
  }
  void PressAndSeeTheCarpet(int n = 1) {
    client_.Click(window_, kButtonMidX * n, kButtonMidY * n);
    EXPECT_EQ(
        WaitForPicture(client_, window_, ScaledArea(kPaintArea, n), Scaled(CarpetPicture(), n)),
        "");
  }
  void CloseWithZero() {
    client_.SendDeleteWindow(window_);
    EXPECT_EQ(program_->Wait(10s), std::optional<int>(0));
    EXPECT_EQ(program_->Stderr(), "");
  }

  // Members go in reverse: the program, the buses, then the server.
  XServer server_;
  Client client_{server_.Display()};
  std::unique_ptr<Buses> buses_;
  std::unique_ptr<Process> program_;
  WindowId window_ = 0;
};

// The ways the program finds the accessibility bus, and a window at twice the size.
struct FindCase {
  const char* name;
  bool root_property;  // the launcher sets AT_SPI_BUS on the server
  bool named;          // the program is given AT_SPI_BUS_ADDRESS, and no session bus
  int scale;
};
void PrintTo(const FindCase& c, std::ostream* out) {
  *out << c.name;
}

class AccessibleFound : public Accessible, public ::testing::WithParamInterface<FindCase> {};

INSTANTIATE_TEST_SUITE_P(Buses, AccessibleFound,
                         ::testing::Values(FindCase{"ThroughTheRootWindow", true, false, 1},
                                           FindCase{"ThroughTheLauncher", false, false, 1},
                                           FindCase{"NamedInTheEnvironment", false, true, 1},
                                           FindCase{"AtScale2", true, false, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(AccessibleFound, ShowsTheWindowAndItsButtonWhoseActionDrawsTheCarpet) {
  const FindCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartBuses(c.root_property));
  std::vector<std::string> environment = {"CARPET_SCALE=" + std::to_string(c.scale)};
  if (c.named) environment.push_back("AT_SPI_BUS_ADDRESS=" + buses_->A11yAddress());
  ASSERT_NO_FATAL_FAILURE(StartWindow(CARPET_PROGRAM, environment, !c.named));
  const auto area = client_.GetGeometry(window_);
  ASSERT_TRUE(area);
  EXPECT_EQ(Tree(), ExpectedTree(*area, c.scale, false));

  ClickAction("Form1/Button1");
  EXPECT_EQ(WaitForPicture(client_, window_, ScaledArea(kPaintArea, c.scale),
                           Scaled(CarpetPicture(), c.scale)),
            "");
  CloseWithZero();
}

// When the window gets the keyboard, a screen reader hears of the window and of the button's
// focus without asking; when it loses it, of both again.
TEST_F(Accessible, AnnouncesTheWindowAndTheFocusedButton) {
  ASSERT_NO_FATAL_FAILURE(StartBuses(true));
  ASSERT_NO_FATAL_FAILURE(StartWindow(CARPET_PROGRAM));
  Tree();
  const auto listener = Listen();
  ASSERT_TRUE(client_.Focus(window_));
  EXPECT_TRUE(listener->WaitFor("window:activate 0 frame \"Form1\""));
  EXPECT_TRUE(listener->WaitFor("object:state-changed:active 1 frame \"Form1\""));
  EXPECT_TRUE(listener->WaitFor("object:state-changed:focused 1 push button \"Button1\""))
      << listener->Events();
  const auto area = client_.GetGeometry(window_);
  ASSERT_TRUE(area);
  EXPECT_EQ(Tree("focused"), ExpectedTree(*area, 1, true));

  ASSERT_TRUE(client_.Focus(0));
  EXPECT_TRUE(listener->WaitFor("object:state-changed:focused 0 push button \"Button1\""));
  EXPECT_TRUE(listener->WaitFor("window:deactivate 0 frame \"Form1\"")) << listener->Events();
  CloseWithZero();
}

// The lines of the error box in the tree: an alert with its message as a label, and OK and
// Cancel where their windows are in the box (OK has the focus).
std::vector<std::string> ExpectedBox(Client& client, WindowId box, const std::string& message) {
  const auto children = client.Children(box);
  const auto at = client.GetGeometry(box);
  if (children.size() != 2 || !at) return {"no box"};
  std::vector<std::string> lines = {
      "  alert \"carpet\" [active modal showing visible] window=" +
          Box(0, 0, at->width, at->height),
      "    label " + Quoted(message) + " [showing visible] window=",
      "text=" + Quoted(message) + " characters=" + std::to_string(message.size())};
  const char* names[] = {"OK", "Cancel"};
  for (int i = 0; i < 2; ++i) {
    const Geometry& g = children[static_cast<std::size_t>(i)].second;
    lines.push_back(std::string("    push button \"") + names[i] + "\" [enabled focusable " +
                    (i == 0 ? "focused " : "") +
                    "sensitive showing visible] window=" + Box(g.x, g.y, g.width, g.height) +
                    " screen=" + Box(at->x + g.x, at->y + g.y, g.width, g.height) +
                    " actions=click\n");
  }
  return lines;
}

std::optional<WindowId> WaitForBox(Client& client, WindowId owner) {
  return client.WaitForWindow([&](WindowId w) { return client.TransientFor(w) == owner; }, 10s);
}

// A press with no drawing context to be had: the error box comes and goes as a child of the
// application, and its buttons' actions answer it as the keys do: OK goes on, Cancel ends.
TEST_F(Accessible, TheErrorBoxIsAnAlertAnsweredThroughItsButtons) {
  ASSERT_NO_FATAL_FAILURE(StartBuses(true));
  ASSERT_NO_FATAL_FAILURE(StartWindow(NODC_PROGRAM));
  Tree();
  const auto listener = Listen();
  ClickAction("Form1/Button1");
  EXPECT_TRUE(listener->WaitFor("object:children-changed:add 1 alert \"carpet\""));
  EXPECT_TRUE(listener->WaitFor("object:state-changed:focused 1 push button \"OK\""))
      << listener->Events();
  const auto box = WaitForBox(client_, window_);
  ASSERT_TRUE(box);
  const std::string tree = Tree("Cancel");
  for (const std::string& line :
       ExpectedBox(client_, *box, "Error creating device context for Form1.TForm1")) {
    EXPECT_NE(tree.find(line), std::string::npos) << line << "\nin\n" << tree;
  }

  // While the box is up, the window underneath takes no click, from a client either.
  EXPECT_EQ(Ask({"click", "Form1/Button1"}).out, "refused\n");

  ClickAction("carpet/OK");
  EXPECT_TRUE(listener->WaitFor("object:children-changed:remove 1")) << listener->Events();
  EXPECT_EQ(listener->Events().find("children-changed:add 2"), std::string::npos);
  EXPECT_TRUE(WaitUntil([&] { return !client_.Exists(*box); }, 5s));
  EXPECT_TRUE(program_->Running());

  ClickAction("Form1/Button1");
  ASSERT_TRUE(WaitForBox(client_, window_));
  ClickAction("carpet/Cancel");
  EXPECT_EQ(program_->Wait(10s), std::optional<int>(0));
  EXPECT_EQ(program_->Stderr(), "");
}

// The box that a broken stored form brings up at start-up, before any window: OK ends with the
// start-up error's code, Cancel with 0.
class AccessibleBadForm : public Accessible,
                          public ::testing::WithParamInterface<std::pair<const char*, int>> {};

INSTANTIATE_TEST_SUITE_P(Answers, AccessibleBadForm,
                         ::testing::Values(std::pair{"OK", kExitStartupError},
                                           std::pair{"Cancel", 0}),
                         [](const auto& info) { return std::string(info.param.first); });

TEST_P(AccessibleBadForm, TheStartUpBoxTellsItsMessageAndIsAnswered) {
  ASSERT_NO_FATAL_FAILURE(StartBuses(true));
  StartProgram(BADFORM_PROGRAM);
  const std::string tree = Tree("Cancel");
  const std::string said = program_->Stderr().substr(std::string("carpet: ").size());
  ASSERT_FALSE(said.empty());
  const std::string message = said.substr(0, said.size() - 1);
  EXPECT_NE(tree.find("  alert \"carpet\" [active modal showing visible]"), std::string::npos)
      << tree;
  EXPECT_NE(tree.find("text=" + Quoted(message) + " characters=" + std::to_string(message.size())),
            std::string::npos)
      << tree;
  ClickAction(std::string("carpet/") + GetParam().first);
  EXPECT_EQ(program_->Wait(10s), std::optional<int>(GetParam().second));
}

// Accessibility or a screen reader turned on after the program started, or the launcher
// started then with accessibility on: the program appears then; turned off, it leaves the bus.
struct LaterCase {
  const char* name;
  const char* status;  // the status turned on, or none when the launcher comes up with it on
};
void PrintTo(const LaterCase& c, std::ostream* out) {
  *out << c.name;
}

class AccessibleLater : public Accessible, public ::testing::WithParamInterface<LaterCase> {};

INSTANTIATE_TEST_SUITE_P(Status, AccessibleLater,
                         ::testing::Values(LaterCase{"IsEnabled", "IsEnabled"},
                                           LaterCase{"ScreenReaderEnabled", "ScreenReaderEnabled"},
                                           LaterCase{"LauncherStartedLater", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(AccessibleLater, AppearsWhenTurnedOnAndLeavesWhenTurnedOff) {
  const LaterCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartBuses(true, !c.status, {}, c.status != nullptr));
  ASSERT_NO_FATAL_FAILURE(StartWindow(CARPET_PROGRAM));
  if (c.status) {
    // Long enough for the program to have looked, if it wrongly would.
    const ClientResult before = Ask({"tree", "\n  ", "1.5"});
    EXPECT_EQ(before.exit_code, std::optional<int>(1)) << before.out;
    buses_->SetStatus(c.status, true);
  } else {
    // Let the program look at the session bus before the launcher is there.
    std::this_thread::sleep_for(500ms);
    buses_->StartLauncher();
  }
  const auto area = client_.GetGeometry(window_);
  ASSERT_TRUE(area);
  EXPECT_EQ(Tree(), ExpectedTree(*area, 1, false));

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
};
void PrintTo(const GoneCase& c, std::ostream* out) {
  *out << c.name;
}

class AccessibleBusGone : public Accessible, public ::testing::WithParamInterface<GoneCase> {};

INSTANTIATE_TEST_SUITE_P(Buses, AccessibleBusGone,
                         ::testing::Values(GoneCase{"Killed", true, false},
                                           GoneCase{"Frozen", false, false},
                                           GoneCase{"FrozenFromTheStart", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(AccessibleBusGone, TheProgramGoesOn) {
  const GoneCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartBuses(true));
  auto stop = [&] { c.kill ? buses_->Kill() : buses_->Freeze(); };
  if (c.before) stop();
  ASSERT_NO_FATAL_FAILURE(StartWindow(CARPET_PROGRAM));
  if (!c.before) {
    Tree();
    stop();
  }
  // Focus changes send events into whatever is left of the bus.
  ASSERT_TRUE(client_.Focus(window_));
  PressAndSeeTheCarpet();
  ASSERT_TRUE(client_.Focus(0));
  PressAndSeeTheCarpet();
  CloseWithZero();
}

// Buses that answer nonsense, or never, or name an address that would run a program: the
// program does not connect, runs nothing, and goes on as without them.
struct HostileCase {
  const char* name;
  const char* launcher;       // the fake launcher's mode, or none
  const char* root_property;  // AT_SPI_BUS on the server, or none
};
void PrintTo(const HostileCase& c, std::ostream* out) {
  *out << c.name;
}

class AccessibleHostile : public Accessible, public ::testing::WithParamInterface<HostileCase> {};

INSTANTIATE_TEST_SUITE_P(
    Buses, AccessibleHostile,
    ::testing::Values(HostileCase{"StatusOfWrongTypes", "wrong-types", nullptr},
                      HostileCase{"StatusOfWrongShape", "wrong-shape", nullptr},
                      HostileCase{"AddressThatRunsAProgram", "exec-address", nullptr},
                      HostileCase{"AddressThatIsNone", "bad-address", nullptr},
                      HostileCase{"StatusNeverAnswered", "silent", nullptr},
                      HostileCase{"RootPropertyThatRunsAProgram", nullptr,
                                  "unixexec:path=/bin/sh,argv0=sh,argv1=-c,argv2=touch%20"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(AccessibleHostile, TheProgramGoesOnAndRunsNothing) {
  const HostileCase& c = GetParam();
  std::string dir = "/tmp/a11y-marker-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir.data()));
  const std::string marker = dir + "/ran";
  if (c.launcher) {
    ASSERT_NO_FATAL_FAILURE(StartBuses(
        false, false, {"env", "MARKER=" + marker, "/usr/bin/python3", FAKE_LAUNCHER, c.launcher}));
  }
  if (c.root_property) SetRootProperty(server_.Display(), "AT_SPI_BUS", c.root_property + marker);
  ASSERT_NO_FATAL_FAILURE(StartWindow(CARPET_PROGRAM));
  PressAndSeeTheCarpet();
  CloseWithZero();
  EXPECT_FALSE(std::filesystem::exists(marker));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace a11y
