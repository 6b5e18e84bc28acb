#include "platform/loader/shared_library.h"

#include <dlfcn.h>

#include <stdexcept>

namespace platform::loader {

namespace {

std::string LoaderError() {
  const char* error = dlerror();
  return error ? error : "unknown error";
}

}  // namespace

SharedLibrary::SharedLibrary(std::string soname) : name_(std::move(soname)) {
  // Lazy binding, as for the libraries the program links: only what is called is resolved.
  // Libraries keep state for the process that outlives our use of them (Xft its FreeType
  // instance, Xlib its locale data), which they never free: closing one leaves it mapped, so that
  // state stays theirs, as in a program linked with them.
  handle_ = dlopen(name_.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle_) throw std::runtime_error("cannot load " + name_ + " (" + LoaderError() + ")");
}

std::unique_ptr<SharedLibrary> SharedLibrary::TryOpen(std::string path, int flags) {
  void* handle = dlopen(path.c_str(), flags);
  if (!handle) return nullptr;
  return std::unique_ptr<SharedLibrary>(new SharedLibrary(std::move(path), handle));
}

SharedLibrary::~SharedLibrary() {
  dlclose(handle_);
}

void* SharedLibrary::Symbol(const char* name) const {
  // A function of that name already in the process's global scope comes first, as it would for
  // a program linked with the library: a preloaded library's (a debugging shim's), or the
  // library's own when another part of the process links it.
  if (void* global = dlsym(RTLD_DEFAULT, name)) return global;
  dlerror();
  void* symbol = dlsym(handle_, name);
  if (!symbol) {
    throw std::runtime_error(name_ + " has no " + name + " (" + LoaderError() + ")");
  }
  return symbol;
}

void* SharedLibrary::OwnSymbol(const char* name) const {
  return dlsym(handle_, name);
}

}  // namespace platform::loader
