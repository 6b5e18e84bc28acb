#include "fontconfig_setup.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace platform::fontconfig {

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

}  // namespace platform::fontconfig
