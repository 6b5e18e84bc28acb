// carpet-floor: how soon any program can have the captions' font, as the figures' floor. It
// starts three minimal children in turns (floor_child.c: C with libc alone, C with fontconfig,
// and C++ with fontconfig and the C++ runtime, as the program links them) and reports, for each,
// the time from the spawn to main, and for the two with fontconfig the configuration's parse,
// its font set and the match of the captions' font, loaded on the main thread from main.
//
//   carpet-floor [--runs N]
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "report.h"

extern char** environ;

namespace {

struct Child {
  const char* name;
  const char* path;
  bool fontconfig;
};

constexpr std::array kChildren{
    Child{"C, libc alone", FLOOR_C, false},
    Child{"C with fontconfig", FLOOR_FC, true},
    Child{"C++ with fontconfig", FLOOR_FC_CXX, true},
};

long long Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// One start: main's start since the spawn, then the parse, the font set and the match (zero
// without fontconfig). False when the child did not run to its end.
bool Run(const Child& child, std::array<double, 4>& figures) {
  int out[2];
  if (pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string t0 = "CARPET_FLOOR_T0=" + std::to_string(Now());
  std::vector<char*> environment;
  for (char** variable = environ; *variable; ++variable) {
    if (std::strncmp(*variable, "CARPET_FLOOR_T0=", 16) != 0) environment.push_back(*variable);
  }
  environment.push_back(const_cast<char*>(t0.c_str()));
  environment.push_back(nullptr);
  char* argv[] = {const_cast<char*>(child.path), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, child.path, &actions, nullptr, argv, environment.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  char line[128] = {};
  std::size_t got = 0;
  for (ssize_t n;
       got < sizeof line - 1 && (n = read(out[0], line + got, sizeof line - 1 - got)) > 0;) {
    got += static_cast<std::size_t>(n);
  }
  close(out[0]);
  if (spawned != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return false;
  return std::sscanf(line, "%lf %lf %lf %lf", &figures[0], &figures[1], &figures[2], &figures[3]) ==
         4;
}

void Print(const char* what, const std::vector<double>& values) {
  const bench::Spread s(values);
  std::printf("  %-34s %6.2f [%.2f-%.2f]\n", what, s.median, s.low, s.high);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 20;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
      runs = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: carpet-floor [--runs N]\n");
      return 2;
    }
  }
  // main, parse, font set, match and their sum from the spawn, for each child.
  std::array<std::array<std::vector<double>, 5>, kChildren.size()> figures;
  for (int run = 0; run < runs; ++run) {
    for (std::size_t c = 0; c < kChildren.size(); ++c) {
      std::array<double, 4> one{};
      if (!Run(kChildren[c], one)) {
        std::fprintf(stderr, "carpet-floor: %s did not run to its end\n", kChildren[c].path);
        return 1;
      }
      for (std::size_t i = 0; i < 4; ++i) figures[c][i].push_back(one[i]);
      figures[c][4].push_back(one[0] + one[1] + one[2] + one[3]);
    }
  }
  std::printf("%d runs of each, in turns: median [middle half], ms\n\nspawn to main\n", runs);
  for (std::size_t c = 0; c < kChildren.size(); ++c) Print(kChildren[c].name, figures[c][0]);
  for (std::size_t c = 0; c < kChildren.size(); ++c) {
    if (!kChildren[c].fontconfig) continue;
    std::printf("\nthe font configuration on the main thread from main, %s\n", kChildren[c].name);
    Print("parsed (FcConfigParseAndLoad)", figures[c][1]);
    Print("font set (FcConfigBuildFonts)", figures[c][2]);
    Print("the captions' font matched", figures[c][3]);
    Print("spawn to the font matched", figures[c][4]);
  }
  return 0;
}
