// A system library's functions as a table of pointers, filled while any owner of the table lives,
// for a back end that opens its libraries at run time: its header declares the table over a list
// of the functions it calls (CARPET_LIBRARY) and then makes each name a macro that calls through
// it, as if the program were linked with the library.
#pragma once

#include "platform/loader/shared_library.h"

namespace platform::loader {

// Functions has a pointer per function, kSoname and Bind(const SharedLibrary&).
template <class Functions>
class LibraryTable {
 public:
  // Throws std::runtime_error naming the library or function the dynamic loader did not find.
  LibraryTable() : library_(Functions::kSoname) {
    Functions calls;
    calls.Bind(library_);
    calls_ = calls;
    ++open_;
  }
  ~LibraryTable() {
    if (--open_ == 0) calls_ = {};
  }
  LibraryTable(const LibraryTable&) = delete;
  LibraryTable& operator=(const LibraryTable&) = delete;

  // The table the calls go through; empty while the library is not open. With the other tables
  // of its kind, the only state of a back end not reached through its connection, as the calls
  // name no connection.
  static const Functions& calls() { return calls_; }

 private:
  SharedLibrary library_;
  static inline Functions calls_{};
  static inline int open_ = 0;
};

}  // namespace platform::loader

// Name##Functions over a list of the functions, each pointer of the type its header declares,
// and Name##Library, its table; Bind is defined before the names become macros.
#define CARPET_LIBRARY_POINTER(name) decltype(&::name) name = nullptr;
#define CARPET_LIBRARY_BIND(name) library.Bind(name, #name);
#define CARPET_LIBRARY(Name, soname, FUNCTIONS)                                                    \
  struct Name##Functions {                                                                         \
    static constexpr const char* kSoname = soname;                                                 \
    FUNCTIONS(CARPET_LIBRARY_POINTER)                                                              \
    void Bind(const ::platform::loader::SharedLibrary& library) { FUNCTIONS(CARPET_LIBRARY_BIND) } \
  };                                                                                               \
  using Name##Library = ::platform::loader::LibraryTable<Name##Functions>;
