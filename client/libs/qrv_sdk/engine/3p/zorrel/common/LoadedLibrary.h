// A shared library loaded when it is first needed rather than linked: opened
// by its soname, locally (its symbols stay out of the program's global
// look-up scope), and kept for the rest of the process.
#pragma once

#include <initializer_list>
#include <string>

namespace Utils {

// A function to look up and where its address goes.
struct LibrarySymbol {
  const char* name;
  void** slot;
};

// Opens the library and fills every slot: all or nothing. Answers "" or why
// not (the loader's message, or "<soname> has no <name>" for the first
// function missing, in which case the library is closed again and every
// slot left null).
std::string openLibrary(const char* soname, std::initializer_list<LibrarySymbol> symbols);

}  // namespace Utils
