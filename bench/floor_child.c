// One start of the least a program can be on the way to a caption drawn in the user's font: it
// notes when main begins, and with fontconfig linked it then loads the configuration as the
// program's font loader does (the same files, the same rules, the conf.avail templates
// skipped), and matches the captions' font. It prints, in milliseconds, main's start since the
// spawn (the spawner's clock reading in CARPET_FLOOR_T0, in nanoseconds), then the parse, the
// font set and the match. Built three ways: C with libc alone, C with fontconfig, and the same
// compiled as C++ with the C++ runtime linked, as the program is.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#if FLOOR_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

static long long Now(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

static double Ms(long long from, long long to) {
  return (double)(to - from) / 1e6;
}

int main(void) {
  const long long at_main = Now();
  const char* spawned = getenv("CARPET_FLOOR_T0");
  if (!spawned) {
    fputs("carpet-floor's child: start it through carpet-floor\n", stderr);
    return 2;
  }
  const long long t0 = strtoll(spawned, NULL, 10);
  double parse = 0, build = 0, match = 0;
#if FLOOR_FONTCONFIG
  FcConfig* config = FcConfigCreate();
  if (!config || !FcConfigParseAndLoad(config, NULL, FcTrue)) return 1;
  const long long parsed = Now();
  if (!FcConfigBuildFonts(config) || !FcConfigSetCurrent(config)) return 1;
  const long long built = Now();
  FcPattern* pattern = FcNameParse((const FcChar8*)"sans-serif");
  FcResult result = FcResultNoMatch;
  FcPattern* face = NULL;
  if (pattern && FcPatternAddDouble(pattern, FC_PIXEL_SIZE, 12) &&
      FcConfigSubstitute(NULL, pattern, FcMatchPattern)) {
    FcDefaultSubstitute(pattern);
    face = FcFontMatch(NULL, pattern, &result);
  }
  if (!face) return 1;
  const long long matched = Now();
  parse = Ms(at_main, parsed);
  build = Ms(parsed, built);
  match = Ms(built, matched);
#endif
  printf("%.4f %.4f %.4f %.4f\n", Ms(t0, at_main), parse, build, match);
  return 0;
}
