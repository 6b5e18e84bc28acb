// carpet-a11y-bench: what accessibility costs a user, on a private X server and a headless sway,
// each configuration measured N times in turn (interleaved, so that the machine's load falls
// on all alike) and reported as median, min and max in milliseconds:
//   start  from the spawn until the window is up and painted: with no bus at all, and with the
//          buses and Orca running (the bridge comes up after the first frame),
//   key    from pressing Space (down and up) on the button of the program that has no drawing
//          context until its error box is up, which Return then closes: with the buses and no
//          key listener, with a listener of our own (pyatspi), and with Orca.
// Usage: carpet-a11y-bench [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bus_session.h"
#include "desktop.h"
#include "measure.h"
#include "orca_session.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using a11y::Desktop;
using Kind = Desktop::Kind;

struct Figures {
  std::vector<double> values;
  std::string Summary() {
    if (values.empty()) return "no figure";
    std::sort(values.begin(), values.end());
    char text[96];
    std::snprintf(text, sizeof text, "median %7.1f  min %7.1f  max %7.1f  (n=%zu)",
                  values[values.size() / 2], values.front(), values.back(), values.size());
    return text;
  }
};

// One configuration's desktop, buses and listeners, made anew for each run.
struct Setup {
  std::unique_ptr<Desktop> desktop;
  std::unique_ptr<a11y::Buses> buses;
  std::unique_ptr<a11y::Orca> orca;
  std::unique_ptr<a11y::EventListener> keys;
};

enum class With { kNoBus, kBuses, kListener, kOrca };

Setup Prepare(Kind kind, With with) {
  Setup setup;
  setup.desktop = Desktop::Start(kind);
  if (with == With::kNoBus) return setup;
  setup.buses = std::make_unique<a11y::Buses>(setup.desktop->Display());
  if (with == With::kOrca) {
    setup.orca = std::make_unique<a11y::Orca>(*setup.desktop, *setup.buses);
    if (!setup.orca->WaitToSay("Screen reader on.", 0, 30s)) {
      throw std::runtime_error("Orca did not start: " + setup.orca->Output());
    }
  }
  return setup;
}

std::vector<std::string> BusOf(const Setup& setup) {
  return setup.buses ? setup.buses->Environment() : std::vector<std::string>{};
}

double StartUp(Kind kind, With with) {
  Setup setup = Prepare(kind, with);
  const auto start = Clock::now();
  const auto program = setup.desktop->Run({NODC_PROGRAM}, BusOf(setup));
  if (!setup.desktop->WaitForWindow(10s)) throw std::runtime_error("no window");
  const double ms = Ms(Clock::now() - start);
  setup.desktop->Close();
  program->Wait(5s);
  return ms;
}

// The key's round trip, once the bridge is up (and knows of the listeners).
double KeyToBox(Kind kind, With with) {
  Setup setup = Prepare(kind, with);
  const auto program = setup.desktop->Run({NODC_PROGRAM}, BusOf(setup));
  Desktop& desktop = *setup.desktop;
  if (!desktop.WaitForWindow(10s)) throw std::runtime_error("no window");
  if (!desktop.FocusesNewWindows()) desktop.Focus(true);
  const std::string tree = a11y::RunClient({"tree", std::to_string(program->Pid()), "Button1"},
                                           desktop.Display(), BusOf(setup), 30s)
                               .out;
  if (tree.find("Button1") == std::string::npos) throw std::runtime_error("no tree: " + tree);
  if (with == With::kListener) {
    setup.keys = std::make_unique<a11y::EventListener>(
        program->Pid(), desktop.Display(), BusOf(setup), std::vector<std::string>{"keys", ""});
    // Until the program sends keys to it.
    gui::WaitUntil(
        [&] {
          desktop.PressKey("Tab");
          return setup.keys->Events().find("press \"Tab\"") != std::string::npos;
        },
        10s);
  } else if (with == With::kOrca) {
    setup.orca->WaitToSay("Button1 push button.", 0, 10s);
  }
  const auto start = Clock::now();
  desktop.PressKey("space");
  if (!desktop.WaitForBox(10s)) throw std::runtime_error("no box");
  const double ms = Ms(Clock::now() - start);
  desktop.PressKey("Return");
  gui::WaitUntil([&] { return !desktop.BoxShown(); }, 5s);
  desktop.Close();
  program->Wait(5s);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  if (argc == 3 && std::string(argv[1]) == "--runs") runs = std::max(1, std::atoi(argv[2]));
  try {
    for (const Kind kind : gui::BuiltKinds()) {
      std::map<std::string, Figures> figures;
      for (int i = 0; i < runs; ++i) {
        figures["start, no bus"].values.push_back(StartUp(kind, With::kNoBus));
        figures["start, with Orca"].values.push_back(StartUp(kind, With::kOrca));
        figures["key, no listener"].values.push_back(KeyToBox(kind, With::kBuses));
        figures["key, a listener"].values.push_back(KeyToBox(kind, With::kListener));
        figures["key, Orca"].values.push_back(KeyToBox(kind, With::kOrca));
      }
      for (auto& [name, values] : figures) {
        std::printf("%-8s %-18s %s\n", gui::NameOf(kind), name.c_str(), values.Summary().c_str());
      }
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "carpet-a11y-bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
