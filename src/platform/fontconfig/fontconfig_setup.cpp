#include "fontconfig_setup.h"

#include <fontconfig/fontconfig.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace platform::fontconfig {

namespace {

bool HasCacheDir(FcConfig* config) {
  FcStrList* dirs = FcConfigGetCacheDirs(config);
  const bool any = dirs != nullptr && FcStrListNext(dirs) != nullptr;
  if (dirs) FcStrListDone(dirs);
  return any;
}

}  // namespace

// The configuration FcInit would make, from the same files and rules, made current. FcInit also
// parses every template in conf.avail, only to list their descriptions: no rule comes from
// them, and the captions wait for the configuration. Anything unusual, a file that does not
// load or no cache directory, goes FcInit's way with its fallbacks and warnings.
bool LoadConfiguration() {
  bool loaded = false;
  if (FcConfig* config = FcConfigCreate()) {
    loaded = FcConfigParseAndLoad(config, nullptr, FcTrue) && HasCacheDir(config) &&
             FcConfigBuildFonts(config) && FcConfigSetCurrent(config);
    FcConfigDestroy(config);  // the current configuration holds a reference of its own
  }
  return loaded || FcInit();
}

// fontconfig does not survive an allocation failing while it reads its configuration (it crashes
// freeing half-built rules), so under an address-space limit with little room left it is never
// asked. The room covers a loading thread's stack and malloc arena too.
bool RoomForFontconfig() {
  return RoomInAddressSpace(128ull << 20);
}

bool RoomInAddressSpace(unsigned long long bytes) {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  unsigned long long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const unsigned long long used = pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
  return limit.rlim_cur > used + bytes;
}

void KeepOffThisCpu(pthread_t thread) {
  const int cpu = sched_getcpu();
  cpu_set_t set;
  if (cpu < 0 || cpu >= CPU_SETSIZE || sched_getaffinity(0, sizeof set, &set) != 0 ||
      CPU_COUNT(&set) < 2) {
    return;
  }
  CPU_CLR(cpu, &set);
  pthread_setaffinity_np(thread, sizeof set, &set);
}

}  // namespace platform::fontconfig
