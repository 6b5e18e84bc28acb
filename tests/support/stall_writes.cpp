// Preloaded into a tool by the tests of interrupted writes: a write into a hidden regular file
// (the tools' temporary files) waits a long time first, so that a test can find the tool in the
// middle of writing its output and end it there.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

namespace {

bool IntoHiddenFile(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char link[64], path[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  const char* slash = __builtin_strrchr(path, '/');
  return slash != nullptr && slash[1] == '.';
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  static const auto next =
      reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(dlsym(RTLD_NEXT, "write"));
  // Long enough for any test to act; a signal that is handled cuts the sleep short.
  if (IntoHiddenFile(fd)) sleep(60);
  return next(fd, data, size);
}
