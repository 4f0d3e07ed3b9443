#include "common/LoadedLibrary.h"

#include <dlfcn.h>

namespace Utils {

std::string openLibrary(const char* soname, std::initializer_list<LibrarySymbol> symbols) {
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = ::dlerror();
    return error ? error : std::string(soname) + " cannot be opened";
  }
  for (const LibrarySymbol& s : symbols) {
    *s.slot = ::dlsym(handle, s.name);
    if (*s.slot) continue;
    for (const LibrarySymbol& t : symbols) *t.slot = nullptr;
    ::dlclose(handle);
    return std::string(soname) + " has no " + s.name;
  }
  return {};
}

}  // namespace Utils
