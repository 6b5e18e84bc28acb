// A system library opened at run time, when the back end that needs it is chosen, rather than
// by the dynamic loader before the program starts: a program built this way starts where one
// system's libraries are missing, and maps only the libraries of the system it uses.
#pragma once

#include <memory>
#include <string>
#include <utility>

namespace platform::loader {

class SharedLibrary {
 public:
  // Throws std::runtime_error naming the library, in the dynamic loader's own words, when it
  // cannot be opened.
  explicit SharedLibrary(std::string soname);
  // The library at path (or of that soname) opened with the loader's flags, or nullptr when it
  // cannot be: for a module of the program's own, which may be missing and is closed again.
  static std::unique_ptr<SharedLibrary> TryOpen(std::string path, int flags);
  // Closes it; nothing of it may be called afterwards.
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Sets pointer to the function called name. Throws std::runtime_error naming the library and
  // the function when it has none of that name.
  template <class Function>
  void Bind(Function& pointer, const char* name) const {
    pointer = reinterpret_cast<Function>(Symbol(name));
  }
  // The function called name in this library itself, not the process's global scope; nullptr
  // when it has none.
  template <class Function>
  Function Own(const char* name) const {
    return reinterpret_cast<Function>(OwnSymbol(name));
  }

 private:
  SharedLibrary(std::string name, void* handle) : name_(std::move(name)), handle_(handle) {}
  void* Symbol(const char* name) const;
  void* OwnSymbol(const char* name) const;

  std::string name_;
  void* handle_ = nullptr;
};

}  // namespace platform::loader
