// Preloaded into the program by the loading tests: makes dlopen fail for the libraries named in
// CARPET_REFUSE_LIBRARIES ("libX11.so.6,libdecor-0.so.0"), as on a machine that lacks them, with
// the dynamic loader's kind of message from dlerror.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The message of the last refusal, until dlerror hands it out.
std::string refusal;

bool Refused(const char* file) {
  const char* list = std::getenv("CARPET_REFUSE_LIBRARIES");
  if (list == nullptr || file == nullptr) return false;
  const char* base = std::strrchr(file, '/');
  const std::string name = base ? base + 1 : file;
  return (std::string(",") + list + ",").find("," + name + ",") != std::string::npos;
}

}  // namespace

extern "C" {

void* dlopen(const char* file, int mode) {
  static const auto next =
      reinterpret_cast<void* (*)(const char*, int)>(dlsym(RTLD_NEXT, "dlopen"));
  if (Refused(file)) {
    refusal = std::string(file) + ": cannot open shared object file: No such file or directory";
    return nullptr;
  }
  return next(file, mode);
}

char* dlerror() {
  static const auto next = reinterpret_cast<char* (*)()>(dlsym(RTLD_NEXT, "dlerror"));
  static std::string last;
  if (!refusal.empty()) {
    last = std::move(refusal);
    refusal.clear();
    next();  // the loader's own error, if any, is cleared as well
    return last.data();
  }
  return next();
}

}  // extern "C"
